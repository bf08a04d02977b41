// Damaged SMS models on their way into synthesis: a track header or frame holding values no analysis
// makes fails its load or reads as an empty frame, what loads re-synthesises along every road, and the
// engines convert even such values without undefined behaviour when a caller hands them over.
#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <string>
#include <vector>

#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsGeneric.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "support/SmallTrack.h"
#include "support/TempDir.h"
#include "support/TrackResynthesis.h"

#include "SynthesisFixtures.h"
#include "VoiceFrames.h"

using testsupport::ResynthesisSettings;
using testsupport::SynthesisRoad;

namespace {

constexpr SynthesisRoad kRoads[] = {SynthesisRoad::kTrack, SynthesisRoad::kPulses, SynthesisRoad::kStereoPair,
                                    SynthesisRoad::kVoiceEffects};

std::string Fixture(const char* name)
{
    return (testsupport::sourceDir() / "tests/synthesis/fixtures/sms-damaged" / name).string();
}

int CountEmptyFrames(const CSmsTrack& track)
{
    int empty = 0;
    for (int r = 0; r < track.GetRegionCount(); ++r)
        for (int k = 0; k < track.GetRegion(r)->GetFrameCount(); ++k)
            empty += (track.GetRegion(r)->GetFrame(k)->GetFlags() & CSmsFrame::kComponentBits) == 0;
    return empty;
}

// A voice of the voice-effect mode, 0.1 s at 44.1 kHz, with frame `damaged` changed by damage.
template <typename Damage> std::unique_ptr<CSmsTrack> VoiceTrack(int damaged, Damage damage)
{
    const double period = 256.0 / 44100.0;
    auto track = std::make_unique<CSmsTrack>();
    track->SetFramePeriod(period);
    auto region = std::make_unique<CSmsRegion>();
    region->SetHop(period);
    const int frames = 17;
    for (int k = 0; k < frames; ++k) {
        voicetest::VoiceSpec spec;
        spec.bins = 513;
        spec.time = k * period;
        std::unique_ptr<CSmsFrame> frame = voicetest::MakeVoiceFrame(spec);
        if (k == damaged)
            damage(*frame);
        region->AddFrame(std::move(frame));
    }
    region->SetDuration(frames * period);
    track->AddRegion(std::move(region), -1);
    return track;
}

// Loads the file (in full or with stubs read on demand): frames 4 and 6 keep their content, frame 5
// is empty when `fifthEmpty`; each keeps its time. A file loaded in full synthesises along every road.
void CheckLoaded(const std::string& path, int diskCache, std::FILE** open, bool fifthEmpty)
{
    CSmsFile in;
    ASSERT_EQ(in.Load(path.c_str(), diskCache, diskCache ? open : nullptr), 0);
    CSmsTrack* loaded = in.GetTrack(0, 0);
    ASSERT_NE(loaded, nullptr);
    CSmsFrame scratch;
    for (int k = 4; k <= 6; ++k) {
        const CSmsFrame* stored = loaded->GetRegion(0)->GetFrameContent(k, &scratch);
        ASSERT_NE(stored, nullptr);
        EXPECT_NEAR(stored->GetTime(), k * 256.0 / 44100.0, 1e-9);
        const bool empty = (stored->GetFlags() & CSmsFrame::kComponentBits) == 0;
        EXPECT_EQ(empty, k == 5 && fifthEmpty) << k << " disk cache " << diskCache;
    }
    if (diskCache)
        return;
    for (SynthesisRoad road : kRoads) {
        ResynthesisSettings settings;
        settings.road = road;
        EXPECT_GT(testsupport::ResynthesizeTrack(*loaded, settings).size(), 0u) << static_cast<int>(road);
    }
}

} // namespace

// The files of the fault reports: the two whose track header holds a Nyquist frequency of 3.3e12 and
// 1.3e19 Hz fail their load; in the two voice-effect files the frame with a pitch of 1.5e13 Hz and the
// frames with partials near 1e11 Hz read as empty frames, and every road synthesises what remains.
TEST(DamagedModelSynthesis, ReportedFilesFailOrSynthesiseAlongEveryRoad)
{
    const struct {
        const char* name;
        int load;
        int emptyFrames;
    } cases[] = {
        {"nyquist-int-overflow.sms", CSmsFile::kBadFile, 0},
        {"pulse-nyquist-int-overflow.sms", CSmsFile::kBadFile, 0},
        {"voice-effects-lowband-pitch-overflow.sms", 0, 1},
        {"voice-effects-regionmap-frequency-overflow.sms", 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CSmsFile file;
        ASSERT_EQ(file.Load(Fixture(c.name).c_str(), 0, nullptr), c.load);
        if (c.load != 0)
            continue;
        CSmsTrack* track = file.GetTrack(0, 0);
        ASSERT_NE(track, nullptr);
        EXPECT_EQ(CountEmptyFrames(*track), c.emptyFrames);
        for (SynthesisRoad road : kRoads) {
            ResynthesisSettings settings;
            settings.road = road;
            const std::vector<short> samples = testsupport::ResynthesizeTrack(*track, settings);
            EXPECT_GT(samples.size(), 0u) << static_cast<int>(road);
        }
    }
}

// A track header with a Nyquist frequency outside the analyser's rates (0.5 .. 705600 Hz) fails with
// the code of a damaged file; the edges themselves load.
TEST(DamagedModelSynthesis, NyquistOutsideTheAnalysersRatesFailsTheLoad)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("track.sms");
    const float nan = std::nanf("");
    for (const float nyquist : {0.5f, 705600.0f, 0.49f, 705601.0f, 0.0f, -22050.0f, 3.3e12f, 1.3e19f, nan, HUGE_VALF}) {
        SCOPED_TRACE(nyquist);
        auto track = testsupport::MakeSmallTrack({0.03}, 0.01, 2);
        track->SetNyquistFrequency(nyquist);
        CSmsFile out;
        ASSERT_EQ(out.SaveTrack(path.c_str(), track.get(), 0x0FFFFFFF, 0, nullptr), 0);
        const bool good = nyquist >= 0.5f && nyquist <= 705600.0f;
        CSmsFile in;
        EXPECT_EQ(in.Load(path.c_str(), 0, nullptr), good ? 0 : CSmsFile::kBadFile);
        std::FILE* open = nullptr;
        CSmsFile stubs;
        EXPECT_EQ(stubs.Load(path.c_str(), 1, &open), good ? 0 : CSmsFile::kBadFile);
        if (open)
            std::fclose(open);
    }
}

// A stored frame whose pitch, partial frequencies or auxiliary value are not finite or lie beyond
// CSmsFrame::kHighestFrequency reads as an empty frame at its time (also when read on demand from a
// disk-cached file); its neighbours keep everything.
TEST(DamagedModelSynthesis, FramesWithImpossibleFrequenciesReadAsEmpty)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("voice.sms");
    const struct {
        const char* what;
        void (*damage)(CSmsFrame&);
        bool empty;
    } cases[] = {
        {"pitch 1.5e13 Hz", [](CSmsFrame& f) { f.SetStoredPitch(1.5e13f); }, true},
        {"pitch +inf", [](CSmsFrame& f) { f.SetStoredPitch(HUGE_VALF); }, true},
        {"pitch NaN cents",
         [](CSmsFrame& f) {
             f.SetFlags(f.GetFlags() | CSmsFrame::PitchInCents);
             f.SetStoredPitch(std::nanf(""));
         },
         true},
        {"partial 1e11 Hz", [](CSmsFrame& f) { f.GetFrequencies()[3] = 1e11f; }, true},
        {"partial -inf", [](CSmsFrame& f) { f.GetFrequencies()[0] = -HUGE_VALF; }, true},
        {"partial NaN", [](CSmsFrame& f) { f.GetFrequencies()[5] = std::nanf(""); }, true},
        {"auxiliary 1e12",
         [](CSmsFrame& f) {
             f.SetFlags(f.GetFlags() | CSmsFrame::NormalizedFrequencies);
             f.SetAuxiliaryValue(1e12f);
         },
         true},
        {"partial at the highest frequency", [](CSmsFrame& f) { f.GetFrequencies()[3] = CSmsFrame::kHighestFrequency; },
         false},
        {"no pitch", [](CSmsFrame& f) { f.SetStoredPitch(0.0f); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto track = VoiceTrack(5, c.damage);
        CSmsFile out;
        ASSERT_EQ(out.SaveTrack(path.c_str(), track.get(), 0x0FFFFFFF, 0, nullptr), 0);
        for (const int diskCache : {0, 1}) {
            std::FILE* open = nullptr;
            CheckLoaded(path, diskCache, &open, c.empty);
            if (open)
                std::fclose(open);
        }
    }
}

// The engines take whatever a caller hands them: frames and tracks built in memory with the damaged
// values (a Nyquist frequency of 3.3e12 and 1.3e19 Hz, a pitch of 1.5e13 Hz, partials near 1e11 Hz,
// a pitch of 1e-30 Hz), at large and small transpositions and stretches, synthesise along every road
// without an undefined conversion (the sanitiser stops the test at one).
TEST(DamagedModelSynthesis, EnginesConvertDamagedValuesSafely)
{
    std::vector<std::unique_ptr<CSmsTrack>> tracks;
    for (const float nyquist : {3.3e12f, 1.3e19f, 1e-30f}) {
        tracks.push_back(VoiceTrack(-1, [](CSmsFrame&) {}));
        tracks.back()->SetNyquistFrequency(nyquist);
    }
    tracks.push_back(VoiceTrack(3, [](CSmsFrame& f) { f.SetStoredPitch(1.5e13f); }));
    tracks.push_back(VoiceTrack(3, [](CSmsFrame& f) {
        for (int k = 0; k < f.GetSineCount(); ++k)
            f.GetFrequencies()[k] = 1e11f * static_cast<float>(k + 1);
    }));
    tracks.push_back(VoiceTrack(3, [](CSmsFrame& f) { f.SetStoredPitch(1e-30f); }));
    for (size_t t = 0; t < tracks.size(); ++t)
        for (SynthesisRoad road : kRoads)
            for (const float factor : {1.0f / 16.0f, 1.0f, 16.0f}) {
                SCOPED_TRACE(testing::Message() << "track " << t << " road " << static_cast<int>(road) << " factor "
                                                << factor);
                ResynthesisSettings settings;
                settings.road = road;
                settings.stretch = factor;
                settings.transposition = factor;
                settings.seconds = 0.05;
                testsupport::ResynthesizeTrack(*tracks[t], settings);
            }
}
