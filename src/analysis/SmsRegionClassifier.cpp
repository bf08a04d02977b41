/*
 * Gives each output frame of the analyser a region kind and gathers runs of one kind into regions
 * of the output track. A step measures the frame's periodicity, decides its kind from the class
 * scores, pitch and level changes of it and the two frames after it, and cuts a region when the
 * kind changes. The frame then comes back through AddFrame into frames_, the list from which
 * CutRegion and EndRegion build regions. pending_ marks the output frame until that handover, so a
 * step must precede the AddFrame of its frame. EndRegion closes the last region and runs the rule
 * pass, which merges short regions and then splits steady ones where periodicity dips.
 */
#include "analysis/SmsRegionClassifier.h"

#include <algorithm>
#include <cmath>

#include "analysis/AnalysisParamIds.h"
#include "analysis/FrameMeasures.h"
#include "analysis/RingCorrelation.h"
#include "core/SmsAnalysisParams.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

namespace {

// A missing frame counts as unvoiced, so the look-ahead tests also work when a slot ahead is
// empty.
float Pitch(const CSmsFrame* frame)
{
    return frame ? frame->GetPitch() : 0.0f;
}

float Periodicity(const CSmsRegion* region, int index)
{
    return FeatureWord(region->GetFrame(index), kPeriodicityWord);
}

} // namespace

CSmsRegionClassifier::CSmsRegionClassifier(int samplingRate, CSmsAnalysisParams* params)
    : CSmsRegionAnalyzer(samplingRate, params)
{
}

CSmsRegionClassifier::~CSmsRegionClassifier() = default;

// Above 0 this turns off the fricative, plosive, attack, release and articulation tests, so
// ClassifyKind can only answer silence or steady state, and MergeRegions does nothing.
float CSmsRegionClassifier::PhonemeCount() const
{
    const CSmsAnalysisParams* params = GetParams();
    return params ? params->GetValue(AnalysisParam::nPhonemes, 0.0f) : 0.0f;
}

const CSmsFrame* CSmsRegionClassifier::Current() const
{
    return pending_;
}

// Counts the output frame although it is not in frames_ yet: two listed frames and a pending one
// make 3.
int CSmsRegionClassifier::ListedCount() const
{
    return frames_.GetFrameCount() + (pending_ ? 1 : 0);
}

float CSmsRegionClassifier::ArticulationMean(const CSmsRegion* region)
{
    const int n = region ? region->GetFrameCount() : 0;
    if (n <= 1)
        return 0.0f; // a lone frame has no spread to average over
    float sum = 0.0f;
    for (int i = 0; i < n; ++i)
        sum += KindScore(region->GetFrame(i), CSmsRegion::kVoicedArticulation);
    return sum / static_cast<float>(n - 1);
}

// ---- The analysis step ----

int CSmsRegionClassifier::AnalyzeFrame()
{
    // The last step's frame must not stay marked: the base step puts another in its place, and a
    // step that returns early would leave Current and ListedCount with the old one.
    pending_ = nullptr;
    // Calls the base step directly, past CSmsRegionAnalyzer, whose own step cuts regions at
    // voicing changes.
    const int result = CSmsAnalyzer::AnalyzeFrame();
    if (result != 0)
        return result;
    CSmsFrame* frame = GetOutputFrame();
    if (!frame)
        return 0;
    // This must come before ClassifyKind: besides measuring, it sets pending_, which ClassifyKind
    // and its tests read as the current frame.
    MeasurePeriodicity(frame);
    ClassifyKind();
    const int kind = FrameKind(frame);
    if (kind == currentKind_)
        return 0;
    // With phonemes set, a change waits until three frames are listed since the last cut, the
    // output frame included. currentKind_ stays as it was, so the next frame is compared with it
    // again.
    if (PhonemeCount() != 0.0f && ListedCount() < 3)
        return 0;
    previousKind_ = currentKind_;
    currentKind_ = static_cast<int8_t>(kind);
    // A change out of kNoKind only records the kind, as no run of frames has ended. Otherwise,
    // with 12 frames listed and a 13th of another kind, the 12 become a region and the 13th opens
    // the next list.
    if (previousKind_ != CSmsRegion::kNoKind)
        CutRegion();
    return 0;
}

// Regions are made only when they close, in CutRegion and EndRegion, so nothing is appended to the
// track here.
int CSmsRegionClassifier::BeginRegion()
{
    return 0;
}

int CSmsRegionClassifier::AddFrame(std::unique_ptr<CSmsFrame> frame)
{
    if (!frame)
        return 0;
    // Cleared before the frame joins the list, or ListedCount would count it twice.
    if (frame.get() == pending_)
        pending_ = nullptr;
    return frames_.AddFrame(std::move(frame));
}

// Compares about one pitch period of input with the input g periods earlier and stores the best
// correlation, mapped from -1..1 to 0..1, so 0.9 becomes 0.95. Also marks the frame as pending,
// even when it has no features to write to.
int CSmsRegionClassifier::MeasurePeriodicity(CSmsFrame* frame)
{
    pending_ = frame;
    SmsFrameFeatures* features = frame ? frame->GetFeatures() : nullptr;
    if (!features)
        return 0;
    float& word = features->value[kPeriodicityWord];
    // Set first, so that each early return below leaves 0, the value of a frame without measurable
    // periodicity.
    word = 0.0f;
    const double P = frame->GetPitch();
    if (!(P > 0.0))
        return 0;
    const double period = GetFramePeriod();
    const double T = 1.0 / P;
    // g grows by one per 100 Hz, which keeps the lag g * T above 10 ms. c is the number of frames
    // that the lag spans, the output frame included. At 250 Hz and a frame period of 5 ms, g is 3,
    // the lag 12 ms and c is 3.
    const int g = 1 + static_cast<int>(0.01 * P);
    const int c = static_cast<int>(g * T / period + 1.0);

    // The mean pitch of the last c listed frames, the output frame last.
    double e = P;
    const int listed = ListedCount();
    // With fewer than c frames since the last cut, the frame's own pitch serves. Otherwise frames_
    // holds at least c - 1 frames, so the indices below stay in range, and one unvoiced frame
    // among them leaves the word at 0.
    if (listed >= c) {
        double sum = P;
        for (int i = 1; i < c; ++i) {
            const double p = Pitch(frames_.GetFrame(frames_.GetFrameCount() - i));
            if (!(p > 0.0))
                return 0;
            sum += p;
        }
        e = sum / c;
    }
    const double t = 1.0 / e;
    const double u = g * t;
    if (!(GetTime() - period > u - t / 2.0))
        return 0;
    const int rate = GetSamplingRate();
    const int w = static_cast<int>(t * rate);
    const int D = static_cast<int>(u * rate);
    // The read position is the next frame's centre, so this window of w samples is centred one hop
    // before it. Its partner starts D samples earlier, shifted by i.
    const int A = GetReadPosition() - GetHop() - w / 2;
    double best = -1.0;
    // The search widens with g because an error in the mean period adds up over g periods. With g
    // = 3 it tries 13 lags, from -6 to 6 samples around D.
    for (int i = -2 * g; i <= 2 * g; ++i) {
        double r = 0.0;
        // One failed correlation drops the whole measure; the best value found so far is not used.
        if (!RingCorrelation(GetInputRing(), GetRingSize(), A, A - D + i, w, &r))
            return 0;
        best = std::max(best, r);
    }
    word = static_cast<float>((best + 1.0) / 2.0);
    return 0;
}

// ---- The kind decision ----

bool CSmsRegionClassifier::IsSilence() const
{
    const CSmsFrame* cur = Current();
    const float s = KindScore(cur, 6);
    const bool nextSilent = KindScore(GetSlotFrame(0), 6) > 0.5f || KindScore(GetSlotFrame(1), 6) > 0.5f;
    if (s > 0.5f)
        return true;
    // Silence holds on while either of the next two frames is silent, even if this one scores 0.
    // From any other kind, a score of 0.5 or less must at least be positive: 0.2 followed by a
    // frame at 0.6 is silence, 0 followed by 0.6 is not.
    if (currentKind_ == CSmsRegion::kSilence && nextSilent)
        return true;
    if (!(s > 0.0f))
        return false;
    return nextSilent;
}

// A false answer does not rule out steady state: ClassifyKind then asks for release and plosive
// and falls back to steady. The thresholds depend on the current kind, so that a kind is easier to
// keep than to enter.
bool CSmsRegionClassifier::IsSteady() const
{
    const CSmsFrame* cur = Current();
    const CSmsFrame* n1 = GetSlotFrame(0);
    const int K = currentKind_;
    if (!(Pitch(cur) > 0.0f))
        return false;
    // Leaving an attack takes only 0.4 in two successive frames, where the general rule below asks
    // for more than 0.5 in both.
    if (K == CSmsRegion::kVoicedAttack && KindScore(cur, 1) > 0.4f && KindScore(n1, 1) > 0.4f)
        return true;
    if (K == CSmsRegion::kUnvoicedPlosive && KindScore(cur, 5) > 0.3f && KindScore(n1, 5) > 0.3f)
        return false;
    if (KindScore(cur, 1) > 0.5f && KindScore(n1, 1) > 0.5f)
        return true;
    // One frame is enough here: above 0.6 to leave a fricative, and above 0.3 to stay steady.
    return (K == CSmsRegion::kUnvoicedFricative && KindScore(cur, 1) > 0.6f) ||
           (K == CSmsRegion::kVoicedSteadyState && KindScore(cur, 1) > 0.3f);
}

bool CSmsRegionClassifier::IsFricative() const
{
    if (PhonemeCount() > 0.0f)
        return false;
    const CSmsFrame* cur = Current();
    if (currentKind_ != CSmsRegion::kUnvoicedFricative) {
        if (Pitch(cur) > 0.0f && FeatureWord(cur, SmsFrameFeatures::kHighToLowBandRatio) < 0.5f)
            return false;
        const float x = KindScore(cur, 4);
        const float next = KindScore(GetSlotFrame(0), 4);
        if ((x > 0.2f && next > x) || (x > 0.7f && next > 0.5f))
            return true;
    }
    return KindScore(cur, 4) > 0.1f;
}

bool CSmsRegionClassifier::IsPlosive() const
{
    if (PhonemeCount() > 0.0f)
        return false;
    const CSmsFrame* cur = Current();
    const CSmsFrame* n1 = GetSlotFrame(0);
    const CSmsFrame* n2 = GetSlotFrame(1);
    const int K = currentKind_;
    const float change = FeatureWord(cur, SmsFrameFeatures::kLevelChangeDb);
    if (KindScore(n1, 4) > 0.6f && KindScore(n2, 4) > 0.6f)
        return false;
    // A release that still scores goes on, unless the level rises by at least 0.5 dB and score 5
    // is 0.3 or more in all three frames.
    if (K == CSmsRegion::kVoicedRelease && (KindScore(cur, 2) > 0.0f || KindScore(n1, 2) > 0.0f) &&
        (change < 0.5f || KindScore(cur, 5) < 0.3f || KindScore(n1, 5) < 0.3f || KindScore(n2, 5) < 0.3f))
        return false;
    // A burst: a rise above 4 dB with a fall below -4 dB in one of the next two frames, backed by
    // score 5 in any of the three. Changes of 6 and -5 with scores 0.1, 0.35 and 0 qualify through
    // the second frame.
    if (change > 4.0f) {
        for (const CSmsFrame* next : {n1, n2}) {
            if (!(FeatureWord(next, SmsFrameFeatures::kLevelChangeDb) < -4.0f))
                continue;
            if (KindScore(cur, 5) > 0.3f)
                return true;
            if (KindScore(n1, 5) > 0.3f || KindScore(n2, 5) > 0.3f)
                return true;
        }
    }
    if (K == CSmsRegion::kSilence && KindScore(cur, 0) > 0.3f && (KindScore(n1, 2) > 0.3f || KindScore(n2, 2) > 0.3f))
        return true;
    if (K == CSmsRegion::kUnvoicedPlosive && KindScore(cur, 5) > 0.3f)
        return true;
    const bool voiced = Pitch(cur) > 0.0f;
    // A voiced frame passes with a lower score than an unvoiced one, but only if the residual
    // ratio is above 0.5 too.
    return (voiced && FeatureWord(cur, SmsFrameFeatures::kResidualToInputRatio) > 0.5f && KindScore(cur, 5) > 0.3f) ||
           (!voiced && KindScore(cur, 5) > 0.4f);
}

bool CSmsRegionClassifier::IsAttack() const
{
    if (PhonemeCount() > 0.0f)
        return false;
    const CSmsFrame* cur = Current();
    const CSmsFrame* n1 = GetSlotFrame(0);
    const CSmsFrame* n2 = GetSlotFrame(1);
    const int K = currentKind_;
    auto change = [](const CSmsFrame* f) { return FeatureWord(f, SmsFrameFeatures::kLevelChangeDb); };
    if (!(Pitch(cur) > 0.0f) || !(Pitch(n1) > 0.0f))
        return false;
    if (K == CSmsRegion::kVoicedSteadyState)
        return false;
    // A new attack out of a release: the level rises somewhere in the three frames, all of them
    // have some attack score and none looks like a plosive.
    if (K == CSmsRegion::kVoicedRelease && KindScore(cur, 5) < 0.5f && KindScore(n1, 5) < 0.5f &&
        KindScore(n2, 5) < 0.5f && KindScore(cur, 0) > 0.0f && KindScore(n1, 0) > 0.0f && KindScore(n2, 0) > 0.0f &&
        (change(cur) > 0.5f || change(n1) > 0.5f || change(n2) > 0.5f))
        return true;
    // Within an attack this alone decides, and the entry tests below are not reached. A change of
    // -0.5 dB with a residual ratio of 0.45 keeps the attack even at a score of 0.1; a fall of
    // more than 1 dB ends it.
    if (K == CSmsRegion::kVoicedAttack)
        return change(cur) >= -1.0f &&
               (KindScore(cur, 0) > 0.3f || FeatureWord(cur, SmsFrameFeatures::kResidualToInputRatio) > 0.4f ||
                FeatureWord(cur, SmsFrameFeatures::kHarmonicDeviation) > 0.12f);
    if (K == CSmsRegion::kSilence && KindScore(cur, 5) > 0.3f && KindScore(n1, 5) > 0.3f)
        return false;
    if (K == CSmsRegion::kUnvoicedPlosive && change(cur) > 0.5f && (change(n1) > 1.0f || change(n2) > 1.0f) &&
        (KindScore(cur, 0) > 0.4f || KindScore(n1, 0) > 0.4f || KindScore(n2, 0) > 0.4f))
        return true;
    if (KindScore(cur, 5) > 0.4f && KindScore(n1, 5) > 0.4f)
        return false;
    if (!(KindScore(cur, 0) > 0.3f))
        return false;
    // The comparison with exactly 0 is meant: a weak score ahead is accepted, but a following
    // frame without any attack score forbids the start.
    if (KindScore(n1, 0) == 0.0f || KindScore(n2, 0) == 0.0f)
        return false;
    if (change(n1) < -3.0f)
        return false;
    return change(n2) >= -3.0f && KindScore(n1, 4) <= 0.7f && KindScore(n2, 4) <= 0.7f;
}

bool CSmsRegionClassifier::IsRelease() const
{
    const CSmsFrame* cur = Current();
    if (PhonemeCount() > 0.0f || !(Pitch(cur) > 0.0f))
        return false;
    const CSmsFrame* n1 = GetSlotFrame(0);
    const CSmsFrame* n2 = GetSlotFrame(1);
    const int K = currentKind_;
    // A release can start only from a steady state. ClassifyKind asks IsSteady first, which keeps
    // a steady state above 0.3, so on that path score 1 is already 0.3 or lower here.
    if (K == CSmsRegion::kVoicedSteadyState && KindScore(cur, 1) < 0.5f && KindScore(cur, 2) > 0.4f) {
        if (KindScore(n1, 2) > 0.1f || KindScore(n2, 2) > 0.1f)
            return FeatureWord(n1, SmsFrameFeatures::kLevelChangeDb) <= 1.0f &&
                   FeatureWord(n2, SmsFrameFeatures::kLevelChangeDb) <= 1.0f;
    }
    return K == CSmsRegion::kVoicedRelease && KindScore(cur, 2) > 0.2f;
}

bool CSmsRegionClassifier::IsArticulation() const
{
    if (PhonemeCount() > 0.0f)
        return false;
    const float a = KindScore(Current(), 3);
    const float b = KindScore(GetSlotFrame(0), 3);
    const float c = KindScore(GetSlotFrame(1), 3);
    const float d = (a + b + c) / 3.0f;
    // Starting needs a strong frame as well as a strong mean; staying can do with the mean. Scores
    // of 0.3, 0.7 and 0.6 (mean 0.53) keep an articulation but do not start one, while 0.8, 0.5
    // and 0.3 do.
    return (a > 0.7f && d > 0.5f) || (currentKind_ == CSmsRegion::kVoicedArticulation &&
                                      (d > 0.5f || (0.5f * b + 0.5f * c > 0.7f && a > 0.4f) || (b > 0.6f && a > 0.6f)));
}

// The order of the tests is their priority. Silence comes first, so even a voiced frame can be
// silent. An unvoiced frame can only be fricative, plosive or silence, and for a voiced one
// plosive is the last resort before the steady default.
int CSmsRegionClassifier::ClassifyKind()
{
    CSmsFrame* cur = pending_;
    if (!cur)
        return 0;
    // The kind is stored in the classification record, so a frame without one gets a zeroed record
    // first. If that fails, the frame stays without a kind.
    if (!cur->GetClassification()) {
        SmsFrameAllocRequest request;
        request.mask = CSmsFrame::Classification;
        request.zeroFill = 1;
        cur->Allocate(request);
        if (!cur->GetClassification())
            return 0;
    }
    int kind = CSmsRegion::kVoicedSteadyState;
    if (IsSilence())
        kind = CSmsRegion::kSilence;
    else if (!(Pitch(cur) > 0.0f))
        kind = IsFricative() ? CSmsRegion::kUnvoicedFricative
                             : (IsPlosive() ? CSmsRegion::kUnvoicedPlosive : CSmsRegion::kSilence);
    else if (IsAttack())
        kind = CSmsRegion::kVoicedAttack;
    else if (IsArticulation())
        kind = CSmsRegion::kVoicedArticulation;
    else if (IsSteady())
        kind = CSmsRegion::kVoicedSteadyState;
    else if (IsRelease())
        kind = CSmsRegion::kVoicedRelease;
    else if (IsPlosive())
        kind = CSmsRegion::kUnvoicedPlosive;
    cur->GetClassification()->regionKind = static_cast<uint8_t>(kind);
    return 0;
}

// ---- Regions ----

std::unique_ptr<CSmsRegion> CSmsRegionClassifier::TakeListedFrames(int kind)
{
    auto region = std::make_unique<CSmsRegion>();
    region->SetKind(kind);
    region->SetHop(GetFramePeriod());
    std::vector<std::unique_ptr<CSmsFrame>> frames = frames_.DetachAll();
    // Read before the loop, which sets the front frame's time to 0. Times become relative to the
    // region: 1.20 and 1.25 turn into 0 and 0.05.
    const double first = frames.empty() ? 0.0 : frames.front()->GetTime();
    for (std::unique_ptr<CSmsFrame>& frame : frames) {
        // The region's kind replaces each frame's own, so frames whose change was held back agree
        // with their region.
        if (SmsFrameClassification* record = frame->GetClassification())
            record->regionKind = static_cast<uint8_t>(kind);
        frame->SetTime(frame->GetTime() - first);
        region->AddFrame(std::move(frame));
    }
    return region;
}

int CSmsRegionClassifier::CutRegion()
{
    CSmsTrack* track = GetOutputTrack();
    const CSmsFrame* output = GetOutputFrame();
    if (!track || !output)
        return 0;
    // Every frame handed over so far: the output frame that changed the kind is not handed over yet.
    std::unique_ptr<CSmsRegion> region = TakeListedFrames(previousKind_);
    // The track's length so far is where this region starts, so this must precede AddRegion. With
    // 1.50 s in the track and the output frame at 2.10, the region lasts 0.60 s and ends where the
    // new kind begins.
    region->SetDuration(output->GetTime() - track->GetDuration());
    region->ComputeSteadyPart();
    region->ComputeShapeAverage(static_cast<float>(GetSamplingRate() / 2));
    region->EmptyStatisticsHook();
    track->AddRegion(std::move(region), -1);
    return 0;
}

int CSmsRegionClassifier::EndRegion()
{
    CSmsTrack* track = GetOutputTrack();
    if (!track)
        return 0;
    if (frames_.GetFrameCount() > 0) {
        // Must be read before TakeListedFrames empties the list and makes the times relative.
        const double lastTime = frames_.TimeAt(frames_.GetFrameCount() - 1);
        std::unique_ptr<CSmsRegion> region = TakeListedFrames(FrameKind(frames_.GetFrame(0)));
        // No later frame marks the end, so the last frame is given one period: a last time of
        // 2.95, a track of 2.50 and a period of 0.05 give 0.50.
        region->SetDuration(lastTime - track->GetDuration() + track->GetFramePeriod());
        region->ComputeSteadyPart();
        region->ComputeShapeAverage(static_cast<float>(GetSamplingRate() / 2));
        track->AddRegion(std::move(region), -1);
    }
    return MergeRegions();
}

// ---- The rule pass ----

int CSmsRegionClassifier::MergeRegions()
{
    if (PhonemeCount() > 0.0f || !GetOutputTrack())
        return 0;
    // Merging goes first: run afterwards, its rules would also act on the short pieces that
    // splitting leaves.
    MergeShortRegions();
    SplitSteadyRegions();
    return 0;
}

// Slides a window of three regions over the track and applies the first rule that fits the middle
// one's length, kind and level. The index work counts on into(x) giving the frames of x to the
// region after it, which then stands at x.
void CSmsRegionClassifier::MergeShortRegions()
{
    CSmsTrack* track = GetOutputTrack();
    auto count = [&]() { return track->GetRegionCount(); };
    auto region = [&](int i) { return track->GetRegion(i); };
    auto k = [&](int i) { return region(i)->GetKind(); };
    auto L = [&](int i) { return region(i)->GetStatistics().level; };
    auto into = [&](int x) { track->RemoveRegion(x, /*giveFramesToNeighbour=*/1); };

    // The first and last regions are never the middle one, as each rule needs both neighbours.
    int d = 1;
    while (d >= 1 && d <= count() - 2) {
        const int before = count();
        const int n = region(d)->GetFrameCount();
        // Kinds and levels are read before any edit, because each removal shifts the regions
        // behind it.
        const int kp = k(d - 1);
        const int kd = k(d);
        const int kn = k(d + 1);
        const float lp = L(d - 1);
        const float ld = L(d);
        const float ln = L(d + 1);
        const bool sandwiched = kp == kn && kn != kd;
        int next = d + 1;
        if (n < 3 && sandwiched) {
            // Two removals fold all three regions into one at d - 1, which keeps the outer kind: a
            // middle of two frames between two regions of kind 1 leaves a single region of kind 1.
            into(d);
            into(d - 1);
            next = d - 2;
        } else if (n < 10 && sandwiched && Periodicity(region(d), 0) > 0.95f && Periodicity(region(d), n - 1) > 0.95f) {
            // A detour of three to nine frames is absorbed only if its first and last frames are
            // both strongly periodic.
            into(d);
            into(d - 1);
            next = d - 2;
        } else if (n < 3 && kp > 3 && kn > 3) {
            into(d);
            next = d - 1;
        } else if (n < 2 && kp < 4 && kn < 4 && kd > 3) {
            into(d);
            next = d - 1;
        } else if (kp == 2 && kd == 1 && kn > 3 && std::fabs(ld - lp) < 5.0f) {
            into(d - 1);
            region(d - 1)->SetKind(CSmsRegion::kVoicedRelease);
            next = d - 2;
        } else if (kp == 2 && kd == 1 && kn == 2 && (std::fabs(ld - lp) < 5.0f || lp > ld) &&
                   (std::fabs(ld - ln) < 5.0f || ld > ln)) {
            into(d);
            into(d - 1);
            next = d - 2;
        } else if (n < 4 && kp == 6 && kn == 3 && (kd == 0 || kd == 1)) {
            into(d);
            next = d - 1;
        } else if (n < 4 && kn == 3 && kd < 3 && ArticulationMean(region(d)) > 0.4f) {
            into(d);
            next = d - 1;
        } else if (n < 3 && kn == 0 && kd > 3) {
            into(d);
            next = d - 1;
        } else if ((kp == 1 || kp == 2) && kd == 3 && (kn == 1 || kn == 2) && ld < lp && (ln < ld || ld < -20.0f)) {
            into(d);
            // After the removal, d is the former next region. Kinds 1, 3, 1 thus become one
            // region, while 1, 3, 2 stay two.
            if (count() < before && k(d) == kp)
                into(d - 1);
            next = d - 2;
        } else if (n < 3 && kd == 1 && kn > 3 && ld < -25.0f) {
            into(d - 1);
            // The joined region still has the middle one's kind, so the kind of the earlier region
            // is put back.
            region(d - 1)->SetKind(kp);
            next = d - 2;
        } else if (kd == 0 && kn > 3) {
            into(d);
            next = d - 1;
        } else if (kp == 0 && kd == 3 && kn == 0) {
            into(d - 1);
            next = d - 2;
        } else if (kp == 3 && kd == 5 && kn == 3) {
            into(d);
            into(d - 1);
            next = d - 2;
        }
        // A track that refuses layout edits keeps its regions: move on rather than try again.
        if (next <= d && count() == before)
            next = d + 1;
        // Stepping back lets the rules see a merged region again as a neighbour; the floor of 1
        // keeps d - 1 a valid index.
        d = std::max(next, 1);
    }
}

// Looks in steady regions of more than four frames for stretches of low periodicity, cuts in the
// middle of each, and then gives the pieces new kinds or joins them to their neighbours.
void CSmsRegionClassifier::SplitSteadyRegions()
{
    CSmsTrack* track = GetOutputTrack();
    auto region = [&](int i) { return track->GetRegion(i); };
    auto k = [&](int i) { return region(i)->GetKind(); };
    auto into = [&](int x) { track->RemoveRegion(x, /*giveFramesToNeighbour=*/1); };

    int j = 0;
    while (j < track->GetRegionCount()) {
        int current = j;
        int splits = 0;
        int f = 0;
        int g = 0;
        bool dip = false;
        while (k(current) == CSmsRegion::kVoicedSteadyState && region(current)->GetFrameCount() > 4) {
            CSmsRegion* r = region(current);
            const int n = r->GetFrameCount();
            if (f > n - 2)
                break;
            const float pf = Periodicity(r, f);
            const float pf1 = Periodicity(r, f + 1);
            // A dip opens when two successive words average below 0.91, and g keeps its first
            // frame.
            if (pf + pf1 < 1.82f && !dip) {
                dip = true;
                g = f;
            }
            // A dip closes when both words are above 0.94 again, or at the last pair of frames, so
            // one that runs to the region's end is still cut.
            if (dip && ((pf > 0.94f && pf1 > 0.94f) || n == f + 2)) {
                dip = false;
                const int o = (f + g) / 2;
                const double start = track->GetRegionStart(current);
                const double t = start + r->TimeAt(o);
                // A cut at the region's very start would leave an empty piece, so it is passed
                // over.
                if (start < t) {
                    const int before = track->GetRegionCount();
                    track->InsertRegion(current);
                    if (track->GetRegionCount() == before)
                        break; // the track refuses layout edits
                    track->MoveRegionBoundary(current, /*rightSide=*/1, t);
                    region(current)->SetKind(CSmsRegion::kVoicedSteadyState);
                    ++splits;
                    ++current;
                    // The scan goes on in the rear piece, whose frames count from 0 again. A dip
                    // from g = 10 to f = 16 is cut at o = 13, so old frame 16 is now frame 3.
                    f -= o;
                }
            }
            ++f;
        }
        if (splits == 0) {
            ++j;
            continue;
        }

        // The pieces j .. i: an attack or articulation at the front, a release at the end.
        int first = j;
        int last = current;
        CSmsRegion* piece = region(first);
        if (first > 0 && piece->GetFrameCount() > 0) {
            const int kBefore = k(first - 1);
            const float p0 = Periodicity(piece, 0);
            if (piece->GetFrameCount() < 7) {
                if (p0 < 0.9f && kBefore != CSmsRegion::kVoicedAttack) {
                    piece->SetKind(CSmsRegion::kVoicedAttack);
                } else {
                    // The piece takes over the earlier region's frames and stands for both, so it
                    // gets that region's kind first. One region fewer in front then moves first
                    // and last down by one.
                    piece->SetKind(kBefore);
                    into(first - 1);
                    --first;
                    --last;
                }
            } else if (kBefore == CSmsRegion::kVoicedArticulation && p0 < 0.9f && ArticulationMean(piece) > 0.4f) {
                piece->SetKind(CSmsRegion::kVoicedArticulation);
                into(first - 1);
                --first;
                --last;
            }
        }
        // Only the inner pieces; the first and last have rules of their own that look at the
        // regions next to them.
        for (int i = first + 1; i < last; ++i)
            if (region(i)->GetFrameCount() > 0 && ArticulationMean(region(i)) > 0.45f)
                region(i)->SetKind(CSmsRegion::kVoicedArticulation);
        int after = last + 1;
        piece = region(last);
        // Null when the last piece ends the track, in which case it stays steady.
        CSmsRegion* following = region(last + 1);
        if (following && piece->GetFrameCount() > 0 && following->GetFrameCount() > 0) {
            const int n = piece->GetFrameCount();
            const float pNext = Periodicity(following, 0);
            const bool fading = FeatureWord(piece->GetFrame(0), SmsFrameFeatures::kWaveformLevelDb) >
                                FeatureWord(piece->GetFrame(n - 1), SmsFrameFeatures::kWaveformLevelDb);
            // A short or fading tail becomes a release if the next region starts with weak
            // periodicity and is not a release itself; otherwise it joins that region.
            if (n < 7 || fading) {
                if (pNext < 0.9f && following->GetKind() != CSmsRegion::kVoicedRelease) {
                    piece->SetKind(CSmsRegion::kVoicedRelease);
                } else {
                    into(last);
                    // The joined region now stands at last, so the outer loop continues with it
                    // and may split it in turn.
                    after = last;
                }
            } else if (following->GetKind() == CSmsRegion::kVoicedArticulation && pNext > 0.9f &&
                       ArticulationMean(piece) > 0.35f) {
                into(last);
                after = last;
            }
        }
        j = after;
    }
}
