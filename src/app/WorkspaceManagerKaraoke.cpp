// Karaoke analysis: a sound of the karaoke workspace analysed with the karaoke settings, and the
// 93 frame features the karaoke windows and expression detectors read.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "analysis/AnalysisParamIds.h"
#include "analysis/SmsAnalyzer.h"
#include "analysis/SpectralProcessor.h"
#include "app/KaraokePhaseFlatness.h"
#include "app/WorkspaceManager.h"
#include "core/Envelope.h"
#include "core/SmsAnalysisParams.h"
#include "core/Units.h"
#include "platform/Sync.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"

namespace {

// Entries of the frame feature block.
enum KaraokeFeature {
    // The ranges adjoin without gaps, since entries are addressed as start plus offset: 3 + 20
    // ends at 22, 23 + 40 at 62 and 68 + 20 at 87. Changing a count moves the entries after it.
    kDeltaPitch = 0,
    kDeltaPitchHz = 1,
    kDeltaEnergy = 2,
    kDeltaMel = 3,    // .. 22
    kBandFilter = 23, // .. 62
    kZeroCrossing = 63,
    kLFEnergy = 64,
    kHFEnergy = 65,
    kPitch = 66,
    kEnergy = 67,
    kMel = 68, // .. 87
    kDeltaTimbre = 88,
    kPhaseFlatness = 89,
    kVibratoFirst = 90, // .. 92
};

// Entries of the analyser's feature record.
constexpr int kRecordZeroCrossing = 1;
constexpr int kRecordEnergy = 3;
constexpr int kRecordBands = SmsFrameFeatures::kBandEnergies; // 40
constexpr int kRecordMel = SmsFrameFeatures::kCepstrum;       // 20
constexpr int kMelCount = 20;

// The comparison already rejects NaN; the finite test is there for infinity.
bool Voiced(float cents)
{
    return cents > kNoValue && std::isfinite(cents);
}

// The pitch in cents; unvoiced is kNoValue (also for a pitch that is no number).
float PitchCents(const CSmsFrame& frame)
{
    const float cents = frame.GetPitchInCents();
    return Voiced(cents) ? cents : kNoValue;
}

// The frame's flag decides the unit its pitch is stored in, so repaired cents are converted to Hz
// for frames that do not hold cents.
void StorePitchCents(CSmsFrame& frame, float cents)
{
    frame.SetStoredPitch((frame.GetFlags() & CSmsFrame::PitchInCents) ? cents : CentsToHz(cents));
}

// Missing frames are dropped, so an index into this list can differ from the region's frame index,
// and neighbours in the list are the nearest existing frames.
std::vector<CSmsFrame*> RegionFrames(const CSmsRegion& region)
{
    std::vector<CSmsFrame*> frames;
    for (int k = 0; k < region.GetFrameCount(); ++k)
        if (CSmsFrame* frame = region.GetFrame(k))
            frames.push_back(frame);
    return frames;
}

// Voiced runs of one to three frames followed by an unvoiced frame become unvoiced.
void RemoveShortVoicedRuns(const std::vector<CSmsFrame*>& frames)
{
    const int n = static_cast<int>(frames.size());
    int runStart = -1;
    for (int k = 0; k < n; ++k) {
        if (Voiced(PitchCents(*frames[k]))) {
            if (runStart < 0)
                runStart = k;
            continue;
        }
        // With frames 5 to 7 voiced and 8 unvoiced, k is 8 and 8 - 5 = 3, so the run is cleared. A
        // run that lasts to the end of the region never gets here and stays. The marker is written
        // directly, as StorePitchCents could convert it to Hz.
        if (runStart >= 0 && k - runStart <= 3)
            for (int j = runStart; j < k; ++j)
                frames[j]->SetStoredPitch(kNoValue);
        runStart = -1;
    }
}

// One direction of the jump repair at k: `prev` and `prev2` lie on the side the jump comes
// from, `next` and `next2` on the other side.
void RepairJump(std::vector<float>& c, int k, int prev, int next, int next2)
{
    // Only a jump of more than 400 cents between two voiced frames is repaired. With prev 5000, k
    // 5600 and next 5100, next is within 200 of prev, so k becomes 5050.
    if (!Voiced(c[k]) || !Voiced(c[prev]) || !(std::fabs(c[k] - c[prev]) > 400.0f))
        return;
    if (!Voiced(c[next])) {
        c[k] = c[prev];
    } else if (std::fabs(c[next] - c[prev]) < 200.0f) {
        c[k] = (c[prev] + c[next]) / 2.0f;
    } else if (!Voiced(c[next2])) {
        // Here the jump lasts two frames, so both are replaced. With prev 5000, k 5600, next 5700
        // and next2 5100, both become 5050. If next2 is voiced and still 200 cents or more away,
        // the change counts as a real move and stays.
        c[next] = c[prev];
        c[k] = c[next];
    } else if (std::fabs(c[next2] - c[prev]) < 200.0f) {
        c[next] = (c[prev] + c[next2]) / 2.0f;
        c[k] = c[next];
    }
}

void RepairPitchJumps(const std::vector<CSmsFrame*>& frames)
{
    const int n = static_cast<int>(frames.size());
    std::vector<float> cents(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k)
        cents[k] = PitchCents(*frames[k]);
    // The copy lets the last loop write back only changed frames, which spares the others a
    // conversion between cents and Hz.
    const std::vector<float> before = cents;
    // The bounds keep k - 2 and k + 2 inside the list, so fewer than five frames are left alone.
    // Each k is tried from the left, then from the right, and both see the repairs already made.
    for (int k = 2; k <= n - 3; ++k) {
        RepairJump(cents, k, k - 1, k + 1, k + 2);
        RepairJump(cents, k, k + 1, k - 1, k - 2);
    }
    for (int k = 0; k < n; ++k)
        if (cents[k] != before[k] && !(std::isnan(cents[k]) && std::isnan(before[k])))
            StorePitchCents(*frames[k], cents[k]);
}

// Blocks that exist are reused with their old values, so ComputeFrameEntries has to write each
// entry.
SmsFrameExpressionBlocks& EnsureBlocks(CSmsFrame& frame)
{
    if (!frame.GetExpressionBlocks())
        frame.Allocate(SmsFrameAllocRequest{CSmsFrame::ExpressionBlocks});
    return *frame.GetExpressionBlocks();
}

// A frame without a feature record reads as 0, so its entries are still filled.
float RecordValue(const CSmsFrame& frame, int index)
{
    const SmsFrameFeatures* record = frame.GetFeatures();
    return record ? record->value[index] : 0.0f;
}

// Entries 0 .. 88 of frame k of a region (89 .. 92 start at 0).
void ComputeFrameEntries(const std::vector<CSmsFrame*>& frames, int k)
{
    const int n = static_cast<int>(frames.size());
    const CSmsFrame& frame = *frames[k];
    float* v = EnsureBlocks(*frames[k]).values.data();

    double deltaCents = 0.0, deltaHz = 0.0, energyAfter = 0.0, energyBefore = 0.0;
    std::array<double, kMelCount> deltaMel{};
    int pairs = 0;
    bool centsValid = true, hzValid = true;
    // Compares the frames at distance 1 and 2 on both sides of k. A pair that reaches past either
    // end is dropped whole: at k = 1 only distance 1 counts, and at k = 0 there is no pair and the
    // deltas become 0.
    for (int i = 1; i <= 2; ++i) {
        if (k - i < 0 || k + i >= n)
            continue;
        const CSmsFrame& before = *frames[k - i];
        const CSmsFrame& after = *frames[k + i];
        ++pairs;
        const float ca = PitchCents(after), cb = PitchCents(before);
        // One unvoiced neighbour voids the whole pitch delta, because the no-value marker would
        // otherwise enter the sum as a pitch. Frame k itself is not tested.
        centsValid = centsValid && Voiced(ca) && Voiced(cb);
        deltaCents += static_cast<double>(ca) - cb;
        const float ha = after.GetPitch(), hb = before.GetPitch();
        hzValid = hzValid && ha > 0.0f && hb > 0.0f && std::isfinite(ha) && std::isfinite(hb);
        deltaHz += static_cast<double>(ha) - hb;
        energyAfter += RecordValue(after, kRecordEnergy);
        energyBefore += RecordValue(before, kRecordEnergy);
        for (int m = 0; m < kMelCount; ++m)
            deltaMel[m] +=
                static_cast<double>(RecordValue(after, kRecordMel + m)) - RecordValue(before, kRecordMel + m);
    }
    // The mean of the pair differences, not scaled by distance: differences of 20 and 40 cents
    // give 30.
    v[kDeltaPitch] = pairs > 0 && centsValid ? static_cast<float>(deltaCents / pairs) : 0.0f;
    v[kDeltaPitchHz] = pairs > 0 && hzValid ? static_cast<float>(deltaHz / pairs) : 0.0f;
    // A level change in dB from the summed energies: sums of 2 after and 1 before give about 6.02.
    // The pair count would cancel in the ratio, and both sums must be positive for the division
    // and the logarithm.
    v[kDeltaEnergy] = pairs > 0 && energyBefore > 0.0 && energyAfter > 0.0
                          ? static_cast<float>(20.0 * std::log10(energyAfter / energyBefore))
                          : 0.0f;
    for (int m = 0; m < kMelCount; ++m)
        v[kDeltaMel + m] = pairs > 0 ? static_cast<float>(deltaMel[m] / pairs) : 0.0f;
    for (int b = 0; b < 40; ++b)
        v[kBandFilter + b] = RecordValue(frame, kRecordBands + b);
    v[kZeroCrossing] = RecordValue(frame, kRecordZeroCrossing);
    double low = 0.0, high = 0.0, timbre = 0.0;
    // The bounds in these three loops index the analyser's record, not the feature block. The
    // first two sum values as they are, the third sums magnitudes.
    for (int i = 13; i <= 23; ++i)
        low += RecordValue(frame, i);
    for (int i = 37; i <= 47; ++i)
        high += RecordValue(frame, i);
    for (int i = 112; i <= 130; ++i)
        timbre += std::fabs(RecordValue(frame, i));
    v[kLFEnergy] = static_cast<float>(low);
    v[kHFEnergy] = static_cast<float>(high);
    v[kPitch] = PitchCents(frame);
    v[kEnergy] = RecordValue(frame, kRecordEnergy);
    for (int m = 0; m < kMelCount; ++m)
        v[kMel + m] = RecordValue(frame, kRecordMel + m);
    v[kDeltaTimbre] = static_cast<float>(timbre);
    // Reused blocks may hold results of an earlier run, and the phase flatness pass that follows
    // can be skipped, so these entries must start at 0.
    for (int e = kPhaseFlatness; e <= kVibratoFirst + 2; ++e)
        v[e] = 0.0f;
}

} // namespace

// Appends one more analysis to the caller's file, creating the file if there is none; a file made
// here stays with the caller even when the analysis fails.
int CWorkspaceManager::AnalyzeKaraokeSound(CWorkspace* workspace, CSound* sound, std::unique_ptr<CSmsFile>* file)
{
    if (!workspace || !sound || !file)
        return kWorkspaceBadArgument;
    CWorkspace& ws = *workspace;
    // The karaoke settings are applied only when the workspace has no parameters yet. Existing
    // ones are kept, except for TimeMode, which is set on each call.
    if (!ws.AnalysisParams) {
        ws.AnalysisParams = std::make_unique<CSmsAnalysisParams>();
        CSmsAnalysisParams& params = *ws.AnalysisParams;
        const float constant = static_cast<float>(CEnvelope::kWholeEnvelope);
        params.SetParameter(AnalysisParam::SineModel, 1.0f, constant);
        params.SetParameter(AnalysisParam::ResModel, 4.0f, constant);
        params.SetParameter(AnalysisParam::FrameRate, 172.0f, constant);
        params.SetParameter(AnalysisParam::MelAnalysis, 1.0f, constant);
    }
    ws.AnalysisParams->TimeMode = 2;
    if (!*file)
        *file = std::make_unique<CSmsFile>();
    CSmsFile& sms = **file;
    // The analyser's outcome is judged by whether the generic count grew, as in
    // AnalyzeIntoNewGeneric.
    const int before = sms.GetGenericCount();
    {
        CSmsRegionAnalyzer analyzer(sound->GetSampleRate(), ws.AnalysisParams.get());
        analyzer.AnalyzeSound(sound, &sms, /*showProgress=*/1, nullptr);
    }
    // The features go to the generic just appended (a file may hold earlier ones).
    CSmsTrack* track = sms.GetGenericCount() > before ? sms.GetTrack(sms.GetGenericCount() - 1, 0) : nullptr;
    if (!track)
        return kWorkspaceAnalysisFailed;
    ComputeKaraokeFrameFeatures(track);
    return kWorkspaceOk;
}

// The order matters: pitch is cleaned first because the deltas are taken from it, phase flatness
// then reads those deltas, and vibrato comes last. A null track or one without regions counts as
// success.
int CWorkspaceManager::ComputeKaraokeFrameFeatures(CSmsTrack* track)
{
    if (!track || track->GetRegionCount() == 0)
        return kWorkspaceOk;
    // Held until the function returns, since the steps below change the pitch and feature blocks
    // of the track's frames.
    platform::Lock lock(track->GetLock());
    CSmsRegion* first = track->GetRegion(0);
    if (first) {
        // Only the first region has its pitch cleaned; later regions get features from their pitch
        // as stored. Short runs go first, so that the jump repair sees those frames as unvoiced
        // and does not average with them.
        const std::vector<CSmsFrame*> frames = RegionFrames(*first);
        RemoveShortVoicedRuns(frames);
        RepairPitchJumps(frames);
        for (CSmsFrame* frame : frames)
            EnsureBlocks(*frame);
    }

    std::vector<CSmsFrame*> all;
    for (int r = 0; r < track->GetRegionCount(); ++r) {
        const CSmsRegion* region = track->GetRegion(r);
        if (!region)
            continue;
        const std::vector<CSmsFrame*> frames = RegionFrames(*region);
        // Each region is handled by itself, so no delta reaches across a region border.
        for (int k = 0; k < static_cast<int>(frames.size()); ++k)
            ComputeFrameEntries(frames, k);
        all.insert(all.end(), frames.begin(), frames.end());
    }

    // A damaged track's frame period of 0 (or less) has no window: the pass is skipped.
    const double period = track->GetFramePeriod();
    const int d = period > 0.0 && std::isfinite(period) ? CKaraokePhaseFlatness::WindowFrames(period) : 0;
    // Outside these limits the pass is skipped and the phase flatness entries keep the 0 set by
    // ComputeFrameEntries.
    if (d >= 3 && d <= CSpectralProcessor::kWindowCacheSize) {
        // The delta pitches of all regions form one sequence in the order of the frame list, and
        // the results go back by the same index. ComputeFrameEntries has given each of these
        // frames its blocks, so the pointers can be used without a test.
        std::vector<float> deltaPitch(all.size());
        for (size_t i = 0; i < all.size(); ++i)
            deltaPitch[i] = all[i]->GetExpressionBlocks()->values[kDeltaPitch];
        CKaraokePhaseFlatness pass(period, d);
        const std::vector<float> flatness = pass.Compute(deltaPitch);
        for (size_t i = 0; i < all.size(); ++i)
            all[i]->GetExpressionBlocks()->values[kPhaseFlatness] = flatness[i];
    }

    // Covers the whole first region and depends only on the frame period, not on the window limits
    // above. It must follow ComputeFrameEntries, which zeroes the vibrato entries.
    if (first && period > 0.0)
        first->AnalyseVibrato(period, 0, first->GetFrameCount(), nullptr, nullptr, 0, 0.0, 1.0, 0, 0.0, 1.0);
    return kWorkspaceOk;
}
