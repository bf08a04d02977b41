// The conversion jobs that turn stationary and articulation templates into the form of spectral peak
// processing: re-analysis along the known pitch, stripping, and the pitch forced to the fundamental.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>

#include "analysis/AnalysisParamIds.h"
#include "analysis/SmsAnalyzer.h"
#include "core/Envelope.h"
#include "core/SmsAnalysisParams.h"
#include "singerdb/ConversionWalk.h"
#include "singerdb/DictionaryNames.h"
#include "singerdb/PhU.h"
#include "singerdb/SingerDB.h"
#include "singerdb/TemplateCategory.h"
#include "singerdb/TemplateUnit.h"
#include "singerdb/VoiceDB.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsGeneric.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"

namespace {

// Bits 21 to 23. TakeEpRModel and ReanalyzeSinesWithPitch copy with this mask, so the rest of the
// target frame keeps what the new analysis put there.
constexpr unsigned kEpRRow0 = 0xE00000;
constexpr unsigned kBit20 = 1u << 20; // no action of Clear; it keeps its value
// Sinusoids, spectral shape, level and both EpR rows: what a frame without pitch loses.
constexpr unsigned kUnpitchedDrop = 0x7F00487 & ~kBit20;
// Bits 0, 1, 2, 7, 10, 13, 18 and 19 once bit 20 is taken out. Bits 21 to 26 are absent, so
// stationary templates keep their EpR rows when RemoveResidual strips them.
constexpr unsigned kStationaryStrip = 0x1C2487 & ~kBit20;
// The stationary mask plus bits 21 to 26, so articulation templates lose both EpR rows as well.
constexpr unsigned kArticulationStrip = 0x7FC2487 & ~kBit20;
// Limits the partials that ForceFramePitchToFundamental averages; the rescaling there still covers
// the whole list.
constexpr int kFundamentalPartials = 15;
constexpr double kCentsPerLn = 1731.2340490668694; // 1200 / ln 2

// The pitch guide: DefaultPitch follows the merged region's pitch over the sound's normalised time; the
// envelope as it was is restored when the guide goes.
class PitchGuide {
public:
    // The settings must outlive the guide, because the destructor writes through the envelope
    // pointer fetched here. When there is no envelope, kept_ stays null and the destructor changes
    // nothing.
    PitchGuide(CSmsAnalysisParams* settings, const CSmsRegion& region, double seconds)
    {
        if (settings->GetEnvelope(AnalysisParam::DefaultPitch, &envelope_) != 0 || !envelope_)
            return;
        // The clone has to come before Reset, which would otherwise take the caller's points with
        // it.
        kept_ = envelope_->Clone();
        envelope_->Reset();
        const int n = region.GetFrameCount();
        if (n > 0) {
            // The first and last pitches are pinned to 0 and 1 because frame times need not reach
            // the ends: with frames from 0.1 s to 0.9 s in a sound of 1 s, the loop below would
            // give points from 0.1 to 0.9 alone.
            AddPitch(0.0, region.GetFrame(0)->GetPitch());
            AddPitch(1.0, region.GetFrame(n - 1)->GetPitch());
        }
        // SecondsOf gives 0 for a sound without a sample rate; the loop then adds nothing and the
        // division by zero is avoided.
        for (int i = 0; seconds > 0.0 && i < n; ++i)
            AddPitch(region.GetFrame(i)->GetTime() / seconds, region.GetFrame(i)->GetPitch());
    }
    ~PitchGuide()
    {
        if (envelope_ && kept_)
            kept_->CopyTo(envelope_);
    }
    PitchGuide(const PitchGuide&) = delete;
    PitchGuide& operator=(const PitchGuide&) = delete;

private:
    // Frames without a pitch give no point.
    void AddPitch(double x, float hz)
    {
        if (hz > 0.0f)
            envelope_->AddPoint(x, hz);
    }
    CEnvelope* envelope_ = nullptr;
    std::unique_ptr<CEnvelope> kept_;
};

// Each value is set over the whole envelope of its parameter. ConvertToSpp passes 1 for
// pitchDetection and ReanalyzeSinesWithPitch passes 0. Unlike the pitch envelope, these parameters
// are not put back, so the caller's settings keep them afterwards.
void SetSppSettings(CSmsAnalysisParams* settings, float pitchDetection)
{
    using namespace AnalysisParam;
    for (auto [id, value] : {std::pair<unsigned, float>{TryToUseWindowTables, 0.0f},
                             {AttackReanalysis, 0.0f},
                             {SineUseResidualWindow, 1.0f},
                             {SineModel, 1.0f},
                             {ResModel, 0.0f},
                             {PitchDetection, pitchDetection}})
        settings->SetParameter(id, value, CEnvelope::kWholeEnvelope);
}

// The sound analysed with the settings into a track of its own; null when none came out.
std::unique_ptr<CSmsTrack> AnalyseSound(CSound* sound, CSmsAnalysisParams* settings)
{
    // The file object lives just for this call, so the track must be taken out of its generic
    // before returning; it would otherwise go with the file.
    CSmsFile file;
    CSmsAnalyzer analyzer(sound->GetSampleRate(), settings);
    if (analyzer.AnalyzeSound(sound, &file, /*showProgress=*/1, nullptr) != 0)
        return nullptr;
    CSmsGeneric* generic = file.GetLastGeneric();
    if (!generic || !generic->GetLastTrack())
        return nullptr;
    std::unique_ptr<CSmsTrack> track;
    generic->RemoveTrack(generic->GetHeldTrackCount() - 1, &track);
    return track;
}

double SecondsOf(const CSound& sound)
{
    return sound.GetSampleRate() > 0 ? static_cast<double>(sound.GetSampleCount()) / sound.GetSampleRate() : 0.0;
}

// New frame b takes the EpR row 0 of old frame k, its shape residual re-estimated; an old frame without pitch
// leaves the new one without pitch, sinusoids and EpR rows.
void TakeEpRModel(const CSmsFrame& old, CSmsFrame* frame, float nyquist)
{
    // The row is copied before the residual is estimated, so that the estimate is made against the
    // old model and not against what the analysis left in the frame.
    old.CopyTo(frame, kEpRRow0, /*copyTime=*/0);
    frame->EstimateSpectralShapeResidual(0, nyquist);
    // This comes last because kUnpitchedDrop includes bits 21 to 23, the row copied just above;
    // clearing earlier would let the copy bring it back.
    if (old.GetPitch() <= 0.0f) {
        frame->SetStoredPitch(-FLT_MAX);
        frame->Clear(kUnpitchedDrop, /*keepMemory=*/0);
    }
}

} // namespace

// Picks the old frame for a new one. With 10 new and 5 old frames, frame 3 gives 1.5 and so 2,
// while frame 9 gives 4.5, rounds to 5 and is clamped to 4, the last valid index. An empty side
// gives 0, which is no valid index when there are no old frames, so callers test that count first.
int CSingerDB::SppFrameMatch(int frame, int newCount, int oldCount)
{
    if (newCount <= 0 || oldCount <= 0)
        return 0;
    // Proportional in time, halves rounded up.
    const long k = std::lround(static_cast<double>(frame) * oldCount / newCount);
    return static_cast<int>(std::clamp<long>(k, 0, oldCount - 1));
}

int CSingerDB::ConvertToSpp(CSmsAnalysisParams* settings)
{
    if (!settings)
        return 1;
    CConversionWalk walk(this, "Converting database to SPP format...",
                         {CVoiceDB::kStationary, CVoiceDB::kArticulation});
    for (int kind : {CVoiceDB::kStationary, CVoiceDB::kArticulation}) {
        const bool done = walk.Walk(kind, [&](CTemplateCategory&, CTemplateUnit&, CPhU& phu) {
            // The sound is analysed again, layout supplies the region boundaries and model
            // supplies the frames with the old EpR data. If one of them is absent the template is
            // left as stored and the callback still reports success.
            std::unique_ptr<CSound> sound = phu.LoadSound();
            std::unique_ptr<CSmsTrack> layout = phu.LoadEpRTrack(0);
            std::unique_ptr<CSmsTrack> model = phu.LoadEpRTrack(1);
            if (!sound || !layout || !model || model->GetRegionCount() == 0)
                return true;
            // Merging puts the frames into region 0, where the pitch guide can read them in one
            // run. It also loses the region boundaries, which is why layout was loaded separately.
            model->MergeAllRegions(1);
            std::unique_ptr<CSmsTrack> fresh;
            {
                // The inner block ends the guide's life straight after the analysis, so the
                // caller's pitch envelope is back in place before the next template, whether or
                // not a track came out.
                PitchGuide guide(settings, *model->GetRegion(0), SecondsOf(*sound));
                SetSppSettings(settings, 1.0f);
                fresh = AnalyseSound(sound.get(), settings);
            }
            if (!fresh)
                return true;
            // Both tracks get the same boundaries, so that region r of one covers the same stretch
            // of sound as region r of the other in the matching loop.
            layout->CopyRegionLayoutTo(fresh.get());
            layout->CopyRegionLayoutTo(model.get());
            // An articulation region that the layout left without a frame has its boundary moved
            // to one frame period after its start. This must happen before the frame counts are
            // read below.
            if (kind == CVoiceDB::kArticulation)
                for (int r = 0; r < fresh->GetRegionCount(); ++r)
                    if (fresh->GetRegion(r)->GetFrameCount() == 0)
                        fresh->MoveRegionBoundary(r, 1, fresh->GetRegionStart(r) + fresh->GetFramePeriod());
            const float nyquist = fresh->GetNyquistFrequency();
            const int regions = std::min(fresh->GetRegionCount(), model->GetRegionCount());
            for (int r = 0; r < regions; ++r) {
                CSmsRegion* to = fresh->GetRegion(r);
                const CSmsRegion* from = model->GetRegion(r);
                const int n = to->GetFrameCount(), m = from->GetFrameCount();
                // Without an old frame there is nothing to match, and index 0 would not exist; the
                // new frames keep their analysis.
                if (m == 0)
                    continue;
                for (int b = 0; b < n; ++b)
                    TakeEpRModel(*from->GetFrame(SppFrameMatch(b, n, m)), to->GetFrame(b), nyquist);
                if (n > 0) {
                    // The ends are matched explicitly because the proportional match can miss the
                    // last old frame: with 10 new and 20 old frames, new frame 9 maps to 18, and
                    // this step gives it 19. With a single new frame the last old one wins.
                    TakeEpRModel(*from->GetFrame(0), to->GetFrame(0), nyquist);
                    TakeEpRModel(*from->GetFrame(m - 1), to->GetFrame(n - 1), nyquist);
                }
            }
            model.reset();
            // The new track replaces the EpR track and the separate residual is dropped; fresh is
            // still owned here while the phu receives its pointer.
            phu.SetEpRTrack(fresh.get(), 1, 0);
            phu.SetResidualTrack(nullptr, 0);
            return SaveAfterChange(fresh);
        });
        if (!done)
            return 1;
    }
    return 0;
}

// Differs from ConvertToSpp in that the stored residual track stays and supplies the region
// layout, pitch detection is set to 0, and EpR rows are carried over by equal frame index instead
// of by proportion.
int CSingerDB::ReanalyzeSinesWithPitch(CSmsAnalysisParams* settings)
{
    if (!settings)
        return 1;
    CConversionWalk walk(this, "Reanalyze sine tracks with given pitch...",
                         {CVoiceDB::kStationary, CVoiceDB::kArticulation});
    for (int kind : {CVoiceDB::kStationary, CVoiceDB::kArticulation}) {
        const bool done = walk.Walk(kind, [&](CTemplateCategory&, CTemplateUnit&, CPhU& phu) {
            std::unique_ptr<CSmsTrack> model = phu.LoadEpRTrack(1);
            std::unique_ptr<CSmsTrack> residual = phu.LoadResidualTrack(0);
            std::unique_ptr<CSound> sound = phu.LoadSound();
            if (!model || !residual || !sound || model->GetRegionCount() == 0)
                return true;
            model->MergeAllRegions(1);
            std::unique_ptr<CSmsTrack> fresh;
            {
                PitchGuide guide(settings, *model->GetRegion(0), SecondsOf(*sound));
                SetSppSettings(settings, 0.0f);
                fresh = AnalyseSound(sound.get(), settings);
            }
            if (!fresh || fresh->GetRegionCount() == 0)
                return true;
            const CSmsRegion* from = model->GetRegion(0);
            CSmsRegion* to = fresh->GetRegion(0);
            // Frames are paired by index: with 300 old and 310 new ones, the last 10 keep what the
            // analysis gave them. The copy must precede CopyRegionLayoutTo, after which region 0
            // would no longer stand for the whole sound.
            const int shared = std::min(from->GetFrameCount(), to->GetFrameCount());
            for (int a = 0; a < shared; ++a)
                from->GetFrame(a)->CopyTo(to->GetFrame(a), kEpRRow0, /*copyTime=*/0);
            model.reset();
            residual->CopyRegionLayoutTo(fresh.get());
            phu.SetEpRTrack(fresh.get(), 1, 0);
            return SaveAfterChange(fresh);
        });
        if (!done)
            return 1;
    }
    return 0;
}

// Works on the stored frames without a new analysis, so the settings are ignored. The masks differ
// by kind, and the separate residual track is removed along with the cleared components.
int CSingerDB::RemoveResidual(CSmsAnalysisParams*)
{
    CConversionWalk walk(this, "Converting database to SPP format...",
                         {CVoiceDB::kStationary, CVoiceDB::kArticulation});
    for (int kind : {CVoiceDB::kStationary, CVoiceDB::kArticulation}) {
        const unsigned mask = kind == CVoiceDB::kArticulation ? kArticulationStrip : kStationaryStrip;
        const bool done = walk.Walk(kind, [&](CTemplateCategory&, CTemplateUnit&, CPhU& phu) {
            std::unique_ptr<CSmsTrack> track = phu.LoadEpRTrack(1);
            if (!track)
                return true;
            for (int r = 0; r < track->GetRegionCount(); ++r) {
                CSmsRegion* region = track->GetRegion(r);
                for (int i = 0; i < region->GetFrameCount(); ++i)
                    region->GetFrame(i)->Clear(mask, /*keepMemory=*/0);
            }
            phu.SetEpRTrack(track.get(), 0, 0);
            phu.SetResidualTrack(nullptr, 0);
            return SaveAfterChange(track);
        });
        if (!done)
            return 1;
    }
    return 0;
}

// Frequencies are held as multiples of the frame's pitch. Returns 0 and leaves the frame alone
// when it has no pitch or no positive first partial, otherwise 1.
int CSingerDB::ForceFramePitchToFundamental(CSmsFrame* frame)
{
    const int count = frame->GetSineCount();
    float* values = frame->GetFrequencies();
    const float pitch = frame->GetPitch();
    if (count < 1 || !values || values[0] <= 0.0f || pitch <= 0.0f)
        return 0;
    double sum = 0.0;
    int used = 0;
    // Partial m is taken as harmonic m + 1, so its frequency in Hz divided by m + 1 is one
    // estimate of the fundamental. Partials at 0 are skipped without shifting the numbering of
    // later ones.
    for (int m = 0; m < std::min(count, kFundamentalPartials); ++m) {
        if (values[m] > 0.0f) {
            sum += static_cast<double>(pitch) * values[m] / (m + 1);
            ++used;
        }
    }
    // With pitch 200 and values 1.01 and 2.02, both estimates are 202 and so is the mean. A frame
    // that stores cents gets them relative to 440 Hz, so 220 Hz would be stored as -1200.
    const double f0 = used > 0 ? sum / used : 0.0;
    if (f0 <= 0.0) {
        frame->SetStoredPitch(-FLT_MAX);
        return 1;
    }
    // The multiples are rescaled so that each partial keeps its frequency in Hz under the new
    // pitch: 1.01 * 200 / 202 gives 1, and 1 * 202 is the 202 Hz it had before.
    for (int i = 0; i < count; ++i)
        if (values[i] > 0.0f)
            values[i] = static_cast<float>(values[i] * pitch / f0);
    // The frame's pitch-unit bit says how the pitch is stored.
    if (frame->GetFlags() & CSmsFrame::PitchInCents)
        frame->SetStoredPitch(static_cast<float>(std::log(f0 / 440.0) * kCentsPerLn));
    else
        frame->SetStoredPitch(static_cast<float>(f0));
    return 1;
}

int CSingerDB::ForcePitchToFundamental()
{
    const int units = DictionaryUnitCount(GetDictionary());
    const CVoiceDB* voice = GetVoiceDB();
    const int stationary = voice && voice->GetStationaryList() ? voice->GetStationaryList()->GetChildCount() : 0;
    const int articulation = voice && voice->GetArticulationList() ? voice->GetArticulationList()->GetChildCount() : 0;
    CConversionWalk walk(this, "Converting database to SPP format...", articulation + stationary * units);
    // Stationary templates are not converted here. Their share of the progress total, 120 steps
    // for 3 categories and 40 units, is used up at once, leaving the articulation share for the
    // walk below.
    for (int c = 0; c < stationary; ++c)
        for (int id = 0; id < units; ++id)
            walk.Advance();
    const bool done = walk.Walk(CVoiceDB::kArticulation, [&](CTemplateCategory&, CTemplateUnit&, CPhU& phu) {
        std::unique_ptr<CSmsTrack> track = phu.LoadEpRTrack(1);
        if (!track)
            return true;
        for (int r = 0; r < track->GetRegionCount(); ++r) {
            CSmsRegion* region = track->GetRegion(r);
            for (int i = 0; i < region->GetFrameCount(); ++i)
                ForceFramePitchToFundamental(region->GetFrame(i));
        }
        phu.SetEpRTrack(track.get(), 1, 0);
        return SaveAfterChange(track);
    });
    return done ? 0 : 1;
}
