// A synthetic singer database on disk for the tests of the template players: templates of every kind
// whose frames carry known pitches (cents), excitation gains, slopes, slope depths, features, partials,
// region markers and vibrato cycle boundaries, added through the database's own building operation
// (AddRegionToDatabase) and saved in a temporary folder. Header-only: it needs the singerdb library.
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "singerdb/ArticulationUnit.h"
#include "singerdb/PhU.h"
#include "singerdb/SingerDBBuilding.h"
#include "singerdb/TemplateCategory.h"
#include "singerdb/TemplateUnit.h"
#include "singerdb/VibratoUnit.h"
#include "singerdb/VoiceDB.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "support/TempDir.h"
#include "support/TemplateTrack.h"
#include "support/TinySingerDB.h"

namespace testsupport {

// One template frame: pitch in cents re 440 Hz (no pitch at or below -1e30), row-0 excitation and
// features 136/137; `sines` harmonics of the pitch in Hz with magnitudes -20 - k dB and phases 0.1 k.
struct FrameSpec {
    float pitch = 0.0f;
    float gain = -20.0f;
    float slope = -0.0005f;
    float depth = 10.0f;
    int sines = 0;
    float feature136 = 0.0f;
    float feature137 = 0.0f;
};

struct RegionSpec {
    std::vector<FrameSpec> frames;
    std::vector<double> markers; // seconds
};

inline std::unique_ptr<CSmsFrame> MakeSpecFrame(double time, const FrameSpec& spec)
{
    const bool voiced = spec.pitch > -1e30f;
    const float hz = voiced ? 440.0f * std::pow(2.0f, spec.pitch / 1200.0f) : 0.0f;
    auto frame = MakeTemplateFrame(time, hz, 700.0f, 1200.0f, -10.0f, spec.gain);
    frame->Clear(CSmsFrame::Pitch, 0);
    frame->SetFlags(frame->GetFlags() & ~CSmsFrame::PitchInCents);
    if (voiced) {
        frame->AllocatePitch(0);
        frame->SetStoredPitch(spec.pitch);
        frame->SetFlags(frame->GetFlags() | CSmsFrame::Pitch | CSmsFrame::PitchInCents);
    }
    SmsEpRRow& row = frame->GetEpRRow(0);
    row.excitationSlope = spec.slope;
    row.excitationSlopeDepth = spec.depth;
    frame->CreateFeatures(1);
    frame->GetFeatures()->value[136] = spec.feature136;
    frame->GetFeatures()->value[137] = spec.feature137;
    frame->GetFeatures()->mask |= (1 << 18) | (1 << 19); // the parts holding words 136 and 137
    if (spec.sines > 0) {
        frame->AllocateSines(spec.sines, CSmsFrame::kSineBits, 1);
        for (int k = 0; k < spec.sines; ++k) {
            frame->GetFrequencies()[k] = (voiced ? hz : 200.0f) * (k + 1);
            frame->GetMagnitudes()[k] = -20.0f - k;
            frame->GetPhases()[k] = 0.1f * k;
        }
        frame->SetLevel(-10.0f);
    }
    return frame;
}

// A region of n frames of one pitch (cents), each with `sines` harmonics.
inline RegionSpec SteadyRegion(int n, float pitch, int sines = 0)
{
    RegionSpec region;
    for (int k = 0; k < n; ++k) {
        FrameSpec frame;
        frame.pitch = pitch;
        frame.sines = sines;
        region.frames.push_back(frame);
    }
    return region;
}

// Regions one after the other, frames hop apart from each region's start.
inline std::unique_ptr<CSmsTrack> MakeSpecTrack(const std::vector<RegionSpec>& regions, double hop)
{
    auto track = std::make_unique<CSmsTrack>();
    track->SetFramePeriod(hop);
    track->SetNyquistFrequency(11025.0f);
    for (const RegionSpec& spec : regions) {
        auto region = std::make_unique<CSmsRegion>();
        region->SetHop(hop);
        region->SetKind(CSmsRegion::kVoicedSteadyState);
        for (size_t k = 0; k < spec.frames.size(); ++k)
            region->AddFrame(MakeSpecFrame(static_cast<double>(k) * hop, spec.frames[k]));
        region->SetDuration(static_cast<double>(std::max<size_t>(spec.frames.size(), 1)) * hop);
        if (!spec.markers.empty()) {
            region->SetRegionFlags(region->GetRegionFlags() | CSmsRegion::kHasMarkers);
            for (double t : spec.markers)
                region->AddMarker(t);
        }
        track->AddRegion(std::move(region), -1);
    }
    return track;
}

// A 16-bit tone of the harmonics of f0 (amplitude 8000 at harmonic 1, -3 dB per harmonic).
inline std::unique_ptr<CSound> MakeToneSound(double seconds, double f0, int rate, int harmonics = 20)
{
    auto sound = std::make_unique<CSound>(nullptr);
    sound->SetSampleRate(rate);
    const int n = static_cast<int>(seconds * rate);
    std::vector<short> samples(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        double v = 0.0;
        for (int k = 1; k * f0 < rate / 2.0 && k <= harmonics; ++k)
            v += 8000.0 * std::pow(10.0, -3.0 * (k - 1) / 20.0) * std::sin(2.0 * M_PI * k * f0 * i / rate);
        samples[static_cast<size_t>(i)] = static_cast<short>(std::lround(std::clamp(v, -32767.0, 32767.0)));
    }
    sound->AppendSamples(samples.data(), n);
    return sound;
}

// A database of the given units (22050 Hz, Spanish unless said) in a temporary folder.
class SyntheticSingerDB {
public:
    static constexpr double kHop = 256.0 / 22050.0;

    explicit SyntheticSingerDB(const std::vector<UnitSpec>& units, int language = CSingerDB::kSpanish)
    {
        db = MakeSingerDB(dir.path().string(), "synthetic", units, 22050.0f, language);
        db->SaveFile(0);
    }

    // Adds a PhU of the kind under category (for articulations the begin phoneme's category) with a
    // track of the regions, a tone recording and the selected region; the new PhU, or null.
    CPhU* Add(int kind, const std::string& category, int phoneme, int beginPhoneme,
              const std::vector<RegionSpec>& regions, int selectedRegion, double toneHz = 200.0, int toneHarmonics = 20)
    {
        CVoiceDB* voice = db->GetVoiceDB();
        CTemplateCategory* found = nullptr;
        if (kind == CVoiceDB::kArticulation) {
            CChunkArray* list = voice->GetArticulationList();
            for (int k = 0; list && k < list->GetChildCount(); ++k)
                if (auto* c = dynamic_cast<CArticulationCategory*>(list->GetChildAt(k));
                    c && c->beginPhoneme == beginPhoneme)
                    found = c;
        } else if (CChunkArray* list = voice->GetKindList(kind))
            found = dynamic_cast<CTemplateCategory*>(list->FindChild(category.c_str()));
        if (!found && kind != CVoiceDB::kArticulation) {
            std::unique_ptr<CTemplateCategory> made = CVoiceDB::CreateCategory(kind);
            found = made.get();
            made->SetName(category.c_str());
            voice->AddCategory(kind, std::move(made));
        }
        tracks_.push_back(MakeSpecTrack(regions, kHop));
        double seconds = 0.0;
        for (int r = 0; r < tracks_.back()->GetRegionCount(); ++r)
            seconds += tracks_.back()->GetRegion(r)->GetDuration();
        sounds_.push_back(MakeToneSound(seconds + 0.1, toneHz, 22050, toneHarmonics));
        RegionTemplate input;
        input.kind = kind;
        input.category = found;
        input.phoneme = phoneme;
        input.beginPhoneme = beginPhoneme;
        input.sound = sounds_.back().get();
        input.track = tracks_.back().get();
        input.selectedRegion = selectedRegion;
        const int before = CountPhUs(found, phoneme);
        if (!found || AddRegionToDatabase(db.get(), input) != 0)
            return nullptr;
        auto* unit = dynamic_cast<CTemplateUnit*>(FindChildById(found, phoneme));
        if (!unit || unit->GetChildCount() != before + 1)
            return nullptr;
        // The newest PhU: the one not seen before (units keep their PhUs sorted by key).
        for (int k = 0; k < unit->GetChildCount(); ++k)
            if (std::find(added_.begin(), added_.end(), unit->GetPhU(k)) == added_.end()) {
                added_.push_back(unit->GetPhU(k));
                return unit->GetPhU(k);
            }
        return nullptr;
    }

    TempDir dir;
    std::unique_ptr<CSingerDB> db;

private:
    static int CountPhUs(const CTemplateCategory* category, int phoneme)
    {
        auto* unit = category ? dynamic_cast<CTemplateUnit*>(FindChildById(category, phoneme)) : nullptr;
        return unit ? unit->GetChildCount() : 0;
    }
    std::vector<std::unique_ptr<CSmsTrack>> tracks_;
    std::vector<std::unique_ptr<CSound>> sounds_;
    std::vector<CPhU*> added_;
};

} // namespace testsupport
