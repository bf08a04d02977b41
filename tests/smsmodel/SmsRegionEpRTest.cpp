// The EpR region operations: the visit order and call sequence of the estimation through a recorder of the
// frame steps and with the real fitting, anchors, amplitude refits, pruning, the stationary model, and the
// smoothing and delta over average against an independent numpy model (tests/peers/epr_region_reference.py).
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/Envelope.h"
#include "platform/ProgressSink.h"
#include "smsmodel/EpRFormantCheck.h"
#include "smsmodel/EpRRegionReference.h"
#include "smsmodel/FrameBuilders.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "support/Peers.h"
#include "support/TempDir.h"

using eprreference::Describe;
using eprreference::ExpectSameNumbers;
using eprreference::Numbers;
using eprreference::Reference;
using testframes::MakeSourceFilterVoice;
using testframes::ResonanceValues;
using testframes::SetExcitation;
using testframes::SetPitch;
using testframes::SetResonances;
using testframes::SetSines;

namespace {

constexpr float kNyquist = 22050.0f;
// Frame spacing in seconds. Frame i is built at i x 0.01 s and AddFrames sets the duration to the
// frame count times this value, so the two agree.
constexpr double kPeriod = 0.01;

// A frame at time t, voiced at pitch hz (0: unvoiced), with row-0 resonances and, when gain is given, an
// excitation with one excitation resonance.
std::unique_ptr<CSmsFrame> ModelFrame(double t, float hz, const std::vector<ResonanceValues>& resonances,
                                      bool excitation = true, float gain = -10.0f, float depth = 30.0f,
                                      float slope = -0.0005f, ResonanceValues glottal = {150, 5, 100})
{
    auto frame = std::make_unique<CSmsFrame>();
    frame->SetTime(t);
    // The pitch is set only for a positive hz; an unvoiced frame keeps what a new frame holds.
    if (hz > 0)
        SetPitch(*frame, hz);
    // An empty list allocates nothing, so the frame has no row-0 resonances at all, which is not
    // the same as having a row with a count of 0.
    if (!resonances.empty())
        SetResonances(*frame, 0, resonances);
    // Without this branch the frame has no excitation. The anchor tests use that, since it is the
    // presence of an excitation that makes a frame an anchor.
    if (excitation) {
        SetExcitation(*frame, 0, gain, depth, slope);
        frame->AllocateExcitationResonances(0, 1, 1);
        frame->GetEpRRow(0).excitationResonances[0]->Set(glottal.frequency, glottal.amplitude, glottal.bandwidth);
    }
    return frame;
}

// One shift moves all three values of a resonance at different scales: a shift of 100 adds 100 Hz,
// 1 dB and 10 Hz of bandwidth. A value found in a frame later can therefore be traced to the
// layout it came from, and a mix of two layouts can be worked out by hand.
std::vector<ResonanceValues> Layout(int count, double shift = 0.0)
{
    std::vector<ResonanceValues> values;
    for (int k = 0; k < count; ++k)
        values.push_back({500.0 + 1000.0 * k + shift, -5.0 - k + shift / 100, 100.0 + 20 * k + shift / 10});
    return values;
}

// Hands the frames over to the region in vector order, so index i in a test is frame i of the
// region. The duration has to be set separately.
void AddFrames(CSmsRegion& region, std::vector<std::unique_ptr<CSmsFrame>> frames)
{
    const int n = static_cast<int>(frames.size());
    for (auto& frame : frames)
        region.AddFrame(std::move(frame));
    region.SetDuration(n * kPeriod);
}

// Everything of row 0 as numbers, for before/after comparisons.
std::vector<double> RowValues(const CSmsFrame& frame)
{
    // Three of the frame's flag bits go in along with the numbers, so a component that is switched
    // on or off shows up as a difference even when its stored values stay the same.
    const SmsEpRRow& row = frame.GetEpRRow(0);
    std::vector<double> v{static_cast<double>(frame.GetFlags() & 0xE00000), row.excitationGain, row.excitationSlope,
                          row.excitationSlopeDepth};
    // Counts are taken as 0 unless the frame reports the component, so leftovers of a cleared row
    // are not read. Each count is pushed ahead of its list, which keeps two rows of different
    // layout from looking equal by chance.
    const int nr = frame.HasResonances(0) ? row.resonanceCount : 0;
    const int ne = frame.HasExcitation(0) ? row.excitationResonanceCount : 0;
    v.push_back(nr);
    for (int k = 0; k < nr; ++k)
        v.insert(v.end(), {row.resonances[k]->GetFrequency(), row.resonances[k]->GetAmplitudeDb(),
                           row.resonances[k]->GetBandwidth()});
    v.push_back(ne);
    for (int k = 0; k < ne; ++k)
        v.insert(v.end(), {row.excitationResonances[k]->GetFrequency(), row.excitationResonances[k]->GetAmplitudeDb(),
                           row.excitationResonances[k]->GetBandwidth()});
    // The shape residual counts only while its flag is set; an envelope object without the flag is
    // treated as absent.
    if (const CEnvelope* residual = row.shapeResidual.get(); residual && (frame.GetFlags() & CSmsFrame::ShapeResidual0))
        for (int k = 0; k < residual->GetCount(); ++k)
            v.push_back(residual->GetValueAt(k));
    return v;
}

// Keeps one vector per frame, so a failing comparison points to the frame that differs.
std::vector<std::vector<double>> RegionValues(const CSmsRegion& region)
{
    std::vector<std::vector<double>> all;
    for (int i = 0; i < region.GetFrameCount(); ++i)
        all.push_back(RowValues(*region.GetFrame(i)));
    return all;
}

// Records the frame steps (frame index and arguments) and does nothing else.
class RecordingSteps : public EpRFrameSteps {
public:
    // Frames are known by address, so the region must be filled before the recorder is built. A
    // frame it has not seen makes index_.at throw in Log.
    explicit RecordingSteps(const CSmsRegion& region)
    {
        for (int i = 0; i < region.GetFrameCount(); ++i)
            index_[region.GetFrame(i)] = i;
    }
    void RefineEpRModel(CSmsFrame& frame, char, float) override { Log(frame, "refine"); }
    void PlaceResonancesOnFormants(CSmsFrame& frame, char, float) override { Log(frame, "place"); }
    // The three integers are logged without separators, so 1, 1, 1 reads "excitation(111)" in the
    // expected strings.
    void FitExcitation(CSmsFrame& frame, char, float, int a, int b, int c) override
    {
        Log(frame, "excitation(" + std::to_string(a) + std::to_string(b) + std::to_string(c) + ")");
    }
    // The band is cut to a whole number, which makes 300.0f appear as 300 in kFinishing.
    void RefitExcitationResonance(CSmsFrame& frame, char, float, int index, int fit, float band) override
    {
        Log(frame, "glottal(" + std::to_string(index) + "," + std::to_string(fit) + "," +
                       std::to_string(static_cast<int>(band)) + ")");
    }
    void SortResonances(CSmsFrame& frame) override { Log(frame, "sort"); }
    void EstimateSpectralShapeResidual(CSmsFrame& frame, char, float) override { Log(frame, "residual"); }

    // The frames visited, in order (one entry per frame).
    std::vector<int> Visited() const
    {
        // Only consecutive calls on one frame are merged. A walk that came back to a frame later
        // would list it twice, so comparing this list checks both the order and that no frame is
        // taken up again.
        std::vector<int> frames;
        for (const auto& [frame, call] : calls_)
            if (frames.empty() || frames.back() != frame)
                frames.push_back(frame);
        return frames;
    }
    std::string CallsOf(int frame) const
    {
        // Joins the calls of one frame with single spaces, in the order they were made, to match
        // kFinishing and kAnchorFinishing as whole strings.
        std::string text;
        for (const auto& [f, call] : calls_)
            if (f == frame)
                text += (text.empty() ? "" : " ") + call;
        return text;
    }

private:
    void Log(CSmsFrame& frame, const std::string& call) { calls_.emplace_back(index_.at(&frame), call); }
    std::map<const CSmsFrame*, int> index_;
    std::vector<std::pair<int, std::string>> calls_;
};

// The step sequence for frames seeded from a neighbour or from the model frame. The residual comes
// last, after every step that can still change the model it depends on.
const std::string kFinishing = "refine excitation(111) place glottal(0,1,300) sort residual";
// Interpolated frames are refined twice and skip the refit of the glottal resonance.
const std::string kAnchorFinishing = "refine refine excitation(111) place sort residual";

class SmsRegionEpR : public testing::Test {
protected:
    void SetUp() override
    {
        // The sink is a global pointer to a member of the fixture, so it is installed for each
        // test and must be taken out again in TearDown before the fixture is destroyed.
        platform::setProgressSink(&progress_);
        progress_.clear();
    }
    void TearDown() override { platform::setProgressSink(nullptr); }

    // Picks the events of one kind in the order they arrived. The record grows over the whole
    // test, so loops that count events clear progress_ between cases.
    std::vector<platform::RecordingProgressSink::Event> Events(platform::RecordingProgressSink::Event::Kind kind) const
    {
        std::vector<platform::RecordingProgressSink::Event> events;
        for (const auto& e : progress_.events())
            if (e.kind == kind)
                events.push_back(e);
        return events;
    }

    platform::RecordingProgressSink progress_;
};

// Five voiced frames whose models differ from frame to frame (frame i: resonances shifted by 10 i Hz,
// i + 3 of them).
void FiveDistinctFrames(CSmsRegion& region)
{
    // Each frame has its own count (3 to 7), frequencies, gain and glottal values. After a copy
    // the numbers tell which frame they came from: the second resonance lies at 1500 Hz in frame 0
    // and at 1540 Hz in frame 4.
    std::vector<std::unique_ptr<CSmsFrame>> frames;
    for (int i = 0; i < 5; ++i)
        frames.push_back(ModelFrame(i * kPeriod, 200.0f, Layout(3 + i, 10.0 * i), true, -10.0f - i, 30.0f + i, -0.0005f,
                                    {150.0 + i, 5.0 + i, 100.0 + i}));
    AddFrames(region, std::move(frames));
}

} // namespace

// ---- EstimateEpRModel ----

TEST_F(SmsRegionEpR, EachCategorySeedsItsFramesInItsOrderAndFinishesThemAlike)
{
    struct Case {
        int category;
        std::vector<int> visited;
        int model;       // the frame never changed
        int valueSource; // -1: the previous frame in the walk
        int excitation;  // -1: the previous frame in the walk, else a fixed frame
    };
    // Categories 1 and 3 take everything but the count from frame 0. Category 6 takes the
    // resonance values from frame 0 and the excitation from the neighbour. Category 4 walks down
    // from the last frame. 0, -1 and 7 follow the neighbour throughout. 0x101 has the low byte 1
    // and behaves as category 1.
    const Case cases[] = {
        {1, {1, 2, 3, 4}, 0, 0, 0},   {3, {1, 2, 3, 4}, 0, 0, 0},     {6, {1, 2, 3, 4}, 0, 0, -1},
        {4, {3, 2, 1, 0}, 4, 4, -1},  {0, {1, 2, 3, 4}, 0, -1, -1},   {-1, {1, 2, 3, 4}, 0, -1, -1},
        {7, {1, 2, 3, 4}, 0, -1, -1}, {0x101, {1, 2, 3, 4}, 0, 0, 0}, // only the low byte counts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.category);
        // The second region is built the same way and never estimated, so it holds the values from
        // before the call.
        CSmsRegion region, original;
        FiveDistinctFrames(region);
        FiveDistinctFrames(original);
        // The recorder changes no frame, so what the frames hold afterwards is the bare seed that
        // the fitting would have started from.
        RecordingSteps steps(region);
        progress_.clear();
        EXPECT_EQ(region.EstimateEpRModel(0, kNyquist, c.category, steps), 0);
        EXPECT_EQ(steps.Visited(), c.visited);
        for (int m : c.visited)
            EXPECT_EQ(steps.CallsOf(m), kFinishing) << m;
        EXPECT_EQ(RowValues(*region.GetFrame(c.model)), RowValues(*original.GetFrame(c.model)));

        const bool backward = c.category == 4;
        // Forward, every visited frame ends with the 3 resonances of frame 0; backward, with the 7
        // of frame 4, because the count is handed on from frame to frame.
        for (int m : c.visited) {
            const int from = backward ? m + 1 : m - 1;
            const SmsEpRRow& row = region.GetFrame(m)->GetEpRRow(0);
            // The count source is the neighbour the walk comes from: its count, carried along the chain.
            EXPECT_EQ(row.resonanceCount, original.GetFrame(c.model)->GetEpRRow(0).resonanceCount) << m;
            // A source of -1 is looked up in the changed region, since the walk had already
            // rewritten that neighbour when this frame was seeded. Fixed sources are read from the
            // untouched region.
            const CSmsFrame& values = *(c.valueSource < 0 ? region.GetFrame(from) : original.GetFrame(c.valueSource));
            EXPECT_EQ(row.resonances[1]->GetFrequency(), values.GetEpRRow(0).resonances[1]->GetFrequency()) << m;
            const CSmsFrame& excitation = *(c.excitation < 0 ? region.GetFrame(from) : original.GetFrame(c.excitation));
            EXPECT_EQ(row.excitationGain, excitation.GetEpRRow(0).excitationGain) << m;
            EXPECT_EQ(row.excitationResonances[0]->GetFrequency(),
                      excitation.GetEpRRow(0).excitationResonances[0]->GetFrequency())
                << m;
        }

        const auto begins = Events(platform::RecordingProgressSink::Event::Begin);
        ASSERT_EQ(begins.size(), 1u);
        EXPECT_EQ(begins[0].title, "Estimating...");
        EXPECT_EQ(begins[0].mode, 0);
        const auto steps_ = Events(platform::RecordingProgressSink::Event::Step);
        ASSERT_EQ(steps_.size(), 4u);
        // The bar fills in either direction: frame times 1..4 forward, N-2-m = 0..3 backward.
        EXPECT_FLOAT_EQ(steps_.front().value, backward ? 0.0f : 0.2f);
        // The values are divided by the five frames: 4 / 5 = 0.8 forward and 3 / 5 = 0.6 backward.
        // No step reports 1.
        EXPECT_FLOAT_EQ(steps_.back().value, backward ? 0.6f : 0.8f);
        EXPECT_EQ(Events(platform::RecordingProgressSink::Event::End).size(), 1u);
    }
}

TEST_F(SmsRegionEpR, OneFrameRegionsAndUnvoicedFramesAreLeftAlone)
{
    for (int category : {0, 1, 2, 3, 4, 5, 6}) {
        SCOPED_TRACE(category);
        CSmsRegion single;
        std::vector<std::unique_ptr<CSmsFrame>> one;
        one.push_back(ModelFrame(0, 200.0f, Layout(4)));
        AddFrames(single, std::move(one));
        const auto before = RegionValues(single);
        // With a single frame the model frame is the whole region, so no category has anything
        // left to estimate and the frame must stay as it was.
        RecordingSteps steps(single);
        single.EstimateEpRModel(0, kNyquist, category, steps);
        EXPECT_TRUE(steps.Visited().empty());
        EXPECT_EQ(RegionValues(single), before);

        CSmsRegion empty;
        // An empty region must return 0 as well; this call uses the default steps in place of the
        // recorder.
        EXPECT_EQ(empty.EstimateEpRModel(0, kNyquist, category), 0);
    }

    // Frame 2 unvoiced: never visited; frame 3 after it takes its resonance count (none).
    CSmsRegion region;
    std::vector<std::unique_ptr<CSmsFrame>> frames;
    for (int i = 0; i < 5; ++i)
        frames.push_back(i == 2 ? ModelFrame(i * kPeriod, 0.0f, {}, false)
                                : ModelFrame(i * kPeriod, 200.0f, Layout(4)));
    AddFrames(region, std::move(frames));
    const auto unvoiced = RowValues(*region.GetFrame(2));
    RecordingSteps steps(region);
    // Frame 3 inherits the missing resonances of frame 2 yet still goes through the steps, and so
    // does frame 4 after it.
    region.EstimateEpRModel(0, kNyquist, 1, steps);
    EXPECT_EQ(steps.Visited(), (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(RowValues(*region.GetFrame(2)), unvoiced);
    EXPECT_FALSE(region.GetFrame(3)->HasResonances(0));
    // Four steps for three visited frames: the bar also advances for the unvoiced frame that is
    // passed over.
    EXPECT_EQ(Events(platform::RecordingProgressSink::Event::Step).size(), 4u);
}

TEST_F(SmsRegionEpR, RealFittingOnASyntheticVoiceKeepsTheModelFrameAndTracksTheFormants)
{
    for (int category : {1, 4}) {
        SCOPED_TRACE(category);
        CSmsRegion region;
        std::vector<std::unique_ptr<CSmsFrame>> frames;
        for (int i = 0; i < 6; ++i) {
            auto frame = std::make_unique<CSmsFrame>();
            // The pitch rises from 180 to 205 Hz while the voice's formants stay the same, so the
            // harmonics sample the formants at other places in each frame and the fit has to
            // follow.
            MakeSourceFilterVoice(*frame, 180.0 + 5 * i);
            frame->SetTime(i * kPeriod);
            frames.push_back(std::move(frame));
        }
        // Both end frames are fitted in advance, because category 1 starts from the first frame
        // and category 4 from the last. The frames between them get their model from the region's
        // estimation alone.
        frames.front()->EstimateEpRModel(0, kNyquist, 1000.0f);
        frames.back()->EstimateEpRModel(0, kNyquist, 1000.0f);
        AddFrames(region, std::move(frames));
        const int model = category == 4 ? 5 : 0;
        const auto kept = RowValues(*region.GetFrame(model));
        region.EstimateEpRModel(0, kNyquist, category);
        EXPECT_EQ(RowValues(*region.GetFrame(model)), kept);
        for (int i = 0; i < 6; ++i) {
            const CSmsFrame& frame = *region.GetFrame(i);
            ASSERT_TRUE(frame.HasResonances(0) && frame.HasExcitation(0)) << i;
            EXPECT_TRUE(frame.GetFlags() & CSmsFrame::ShapeResidual0) << i;
            const SmsEpRRow& row = frame.GetEpRRow(0);
            // The tolerances are 10 percent of the first formant and 15 percent of the second,
            // enough for harmonics about 200 Hz apart that seldom fall on a formant centre.
            EXPECT_NEAR(row.resonances[0]->GetFrequency(), 700.0, 70.0) << i;
            EXPECT_NEAR(row.resonances[1]->GetFrequency(), 1200.0, 180.0) << i;
            for (int k = 1; k < row.resonanceCount; ++k)
                EXPECT_LE(row.resonances[k - 1]->GetFrequency(), row.resonances[k]->GetFrequency()) << i;
        }
    }
}

// A stationary region whose first frame lies at a voicing edge, its pitch misread at three times the voice's:
// every frame is seeded from that frame's resonances, in which the first two formants of /o/ merge into one.
// The frames after it must still find both formants of their own shape, and hold no two resonances on one
// harmonic peak of it.
TEST_F(SmsRegionEpR, AStationaryRegionFindsTheFormantsItsFirstFrameLacks)
{
    static constexpr testframes::Formant kVowelO[] = {{450, 70}, {850, 80}, {2500, 140}, {3300, 200}};
    CSmsRegion region;
    std::vector<std::unique_ptr<CSmsFrame>> frames;
    for (int i = 0; i < 10; ++i) {
        auto frame = std::make_unique<CSmsFrame>();
        // Harmonics 360 Hz apart are too coarse to part formants at 450 and 850 Hz, while at 120
        // Hz several harmonics fall between the two.
        MakeSourceFilterVoice(*frame, i == 0 ? 360.0 : 120.0, kVowelO);
        frame->SetTime(i * kPeriod);
        frames.push_back(std::move(frame));
    }
    frames.front()->EstimateEpRModel(0, kNyquist, 1000.0f);
    frames.back()->EstimateEpRModel(0, kNyquist, 1000.0f);
    AddFrames(region, std::move(frames));
    region.EstimateEpRModel(0, kNyquist, 1);
    for (int i = 1; i < region.GetFrameCount(); ++i) {
        const CSmsFrame& frame = *region.GetFrame(i);
        const SmsEpRRow& row = frame.GetEpRRow(0);
        // Stops here if the merged formant was never split, since the next lines read the
        // resonance at index 1.
        ASSERT_GE(row.resonanceCount, 2) << i;
        EXPECT_NEAR(row.resonances[0]->GetFrequency(), 450.0, 45.0) << i;
        EXPECT_NEAR(row.resonances[1]->GetFrequency(), 850.0, 85.0) << i;
        EXPECT_FALSE(eprformants::TwoResonancesOnOnePeak(frame, kNyquist)) << i;
    }
}

// A long region's residual pass shares frames among threads: every frame must end as the frame's own
// estimation leaves it, frames with and without a spectral shape and unvoiced frames alike.
TEST_F(SmsRegionEpR, ResidualPassOverALongRegionGivesEachFramesOwnEstimation)
{
    // One voice is fitted once and copied 300 times, which keeps the long region cheap to build.
    auto fitted = std::make_unique<CSmsFrame>();
    MakeSourceFilterVoice(*fitted, 180.0);
    fitted->Normalize(3, kNyquist, 1);
    fitted->EstimateEpRModel(0, kNyquist, 1000.0f);
    CSmsRegion region, expected;
    // Both regions get the same frames: one goes through the region's pass, the other through the
    // frame's own estimation, one frame after another.
    for (CSmsRegion* target : {&region, &expected}) {
        std::vector<std::unique_ptr<CSmsFrame>> frames;
        for (int i = 0; i < 300; ++i) {
            auto frame = std::make_unique<CSmsFrame>();
            fitted->CopyTo(frame.get(), CSmsFrame::kComponentBits, 0);
            frame->SetTime(i * kPeriod);
            SmsEpRRow& row = frame->GetEpRRow(0);
            // Raising the amplitudes by 0.01 dB per frame (2.99 dB at frame 299) gives the frames
            // different models, so a result written to the wrong frame would show.
            for (int k = 0; k < row.resonanceCount; ++k)
                row.resonances[k]->SetAmplitudeDb(row.resonances[k]->GetAmplitudeDb() + 0.01 * i);
            // Frames 3, 10, 17 and so on lose their shape, and frames 5, 16, 27 and so on their
            // pitch. Frame 38 loses both, so the two cases also occur together.
            if (i % 7 == 3)
                frame->Clear(CSmsFrame::SpectralShape, 0);
            if (i % 11 == 5)
                SetPitch(*frame, 0.0f);
            frames.push_back(std::move(frame));
        }
        AddFrames(*target, std::move(frames));
    }
    region.EstimateResidualSpectralShape(0, kNyquist);
    for (int i = 0; i < expected.GetFrameCount(); ++i)
        if (expected.GetFrame(i)->GetPitch() > 0)
            expected.GetFrame(i)->EstimateSpectralShapeResidual(0, kNyquist);
    // The comparison is exact, with no tolerance: sharing the work among threads must not change a
    // single value.
    EXPECT_EQ(RegionValues(region), RegionValues(expected));
}

// ---- Anchors: categories 2 and 5 ----

TEST_F(SmsRegionEpR, AnchorsInterpolateTheFramesBetweenThemAndExtrapolateBeyondTheLast)
{
    // Frame i holds an excitation (an anchor from index 2 on) when anchors[i]; frame 0 always does.
    struct Case {
        const char* name;
        std::vector<bool> anchors;
        std::vector<int> reestimated;
    };
    // The list gives the frames expected to be estimated again. An excitation at index 1 does not
    // count as an anchor, and the last frame is never touched. In the last case frame 3 is
    // estimated again although it holds an excitation, because it directly follows anchor 2, while
    // frame 4 is kept.
    const Case cases[] = {
        {"three frames, anchor 2", {true, false, true}, {1}},
        {"no anchor from 2 on", {true, true, false, false, false}, {}},
        {"anchor at N-2", {true, false, false, true, false}, {1, 2}},
        {"frames past the last anchor are extrapolated", {true, false, true, false, false, false}, {1, 3, 4}},
        {"the frame after an anchor, anchor itself", {true, false, true, true, true, false}, {1, 3}},
    };
    for (int category : {2, 5})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " / category " + std::to_string(category));
            CSmsRegion region, original;
            for (CSmsRegion* r : {&region, &original}) {
                std::vector<std::unique_ptr<CSmsFrame>> frames;
                // Frame 0 has five resonances and the others three, and the shift of 100 per frame
                // makes every frame's values differ, so a frame that was changed by mistake cannot
                // pass as the original.
                for (size_t i = 0; i < c.anchors.size(); ++i)
                    frames.push_back(ModelFrame(i * kPeriod, 200.0f, Layout(i == 0 ? 5 : 3, 100.0 * i),
                                                i == 0 || c.anchors[i], -10.0f - 2.0f * i, 30.0f, -0.0005f,
                                                {150.0 + 10 * i, 5.0, 100.0}));
                AddFrames(*r, std::move(frames));
            }
            RecordingSteps steps(region);
            region.EstimateEpRModel(0, kNyquist, category, steps);
            EXPECT_EQ(steps.Visited(), c.reestimated);
            for (int m : c.reestimated)
                EXPECT_EQ(steps.CallsOf(m), kAnchorFinishing);
            for (int i = 0; i < region.GetFrameCount(); ++i) {
                // Every frame outside the list, anchors included, must equal its twin exactly.
                if (std::find(c.reestimated.begin(), c.reestimated.end(), i) == c.reestimated.end()) {
                    EXPECT_EQ(RowValues(*region.GetFrame(i)), RowValues(*original.GetFrame(i))) << i;
                }
            }
            // No step in this mode: the bar stays at 0.
            EXPECT_TRUE(Events(platform::RecordingProgressSink::Event::Step).empty());
            // The fixture's record is shared by all cases; without clearing it the check for steps
            // would also see those of earlier cases.
            progress_.clear();
        }

    // Three frames, anchor 2: frame 1 halfway, with as many resonances as the smaller anchor.
    CSmsRegion region;
    std::vector<std::unique_ptr<CSmsFrame>> frames;
    frames.push_back(ModelFrame(0, 200.0f, Layout(5), true, -10.0f, 30.0f, -0.0004f, {150, 5, 100}));
    // The seven resonances shifted by 999 are there to be overwritten; none of them may survive in
    // the result.
    frames.push_back(ModelFrame(kPeriod, 200.0f, Layout(7, 999.0), false));
    frames.push_back(ModelFrame(2 * kPeriod, 200.0f, Layout(3, 100.0), true, -20.0f, 40.0f, -0.0006f, {170, 9, 140}));
    AddFrames(region, std::move(frames));
    RecordingSteps steps(region);
    region.EstimateEpRModel(0, kNyquist, 2, steps);
    // Halfway between the anchors each value is the plain mean: shifts 0 and 100 give 50 Hz, 0.5
    // dB and 5 Hz of bandwidth, and the gains -10 and -20 give -15.
    const SmsEpRRow& row = region.GetFrame(1)->GetEpRRow(0);
    ASSERT_EQ(row.resonanceCount, 3);
    for (int k = 0; k < 3; ++k) {
        EXPECT_DOUBLE_EQ(row.resonances[k]->GetFrequency(), 500.0 + 1000.0 * k + 50.0);
        EXPECT_DOUBLE_EQ(row.resonances[k]->GetAmplitudeDb(), -5.0 - k + 0.5);
        EXPECT_DOUBLE_EQ(row.resonances[k]->GetBandwidth(), 100.0 + 20 * k + 5.0);
    }
    ASSERT_TRUE(region.GetFrame(1)->HasExcitation(0));
    EXPECT_FLOAT_EQ(row.excitationGain, -15.0f);
    EXPECT_FLOAT_EQ(row.excitationSlopeDepth, 35.0f);
    EXPECT_FLOAT_EQ(row.excitationSlope, -0.0005f);
    EXPECT_DOUBLE_EQ(row.excitationResonances[0]->GetFrequency(), 160.0);
    EXPECT_DOUBLE_EQ(row.excitationResonances[0]->GetAmplitudeDb(), 7.0);
    EXPECT_DOUBLE_EQ(row.excitationResonances[0]->GetBandwidth(), 120.0);

    // Four frames, anchors 0 and 2, the last frame without excitation: frame 3 lies past the last anchor
    // and is extrapolated from frames 0 and 2 at a = 1.5.
    CSmsRegion beyond;
    std::vector<std::unique_ptr<CSmsFrame>> four;
    four.push_back(ModelFrame(0, 200.0f, Layout(3), true, -10.0f, 30.0f, -0.0004f, {150, 5, 100}));
    four.push_back(ModelFrame(kPeriod, 200.0f, Layout(3, 999.0), false));
    four.push_back(ModelFrame(2 * kPeriod, 200.0f, Layout(3, 100.0), true, -20.0f, 40.0f, -0.0006f, {170, 9, 140}));
    four.push_back(ModelFrame(3 * kPeriod, 200.0f, Layout(3, 999.0), false));
    four.push_back(ModelFrame(4 * kPeriod, 200.0f, Layout(3, 999.0), false));
    AddFrames(beyond, std::move(four));
    RecordingSteps beyondSteps(beyond);
    beyond.EstimateEpRModel(0, kNyquist, 5, beyondSteps);
    EXPECT_EQ(beyondSteps.Visited(), (std::vector<int>{1, 3}));
    // Frame 3 lies at (3 - 0) / (2 - 0) = 1.5 times the distance between the anchors. The gain
    // becomes -10 + 1.5 x (-10) = -25, the slope -0.0004 + 1.5 x (-0.0002) = -0.0007 and the
    // glottal frequency 150 + 1.5 x 20 = 180.
    const SmsEpRRow& past = beyond.GetFrame(3)->GetEpRRow(0);
    ASSERT_EQ(past.resonanceCount, 3);
    for (int k = 0; k < 3; ++k) {
        EXPECT_DOUBLE_EQ(past.resonances[k]->GetFrequency(), 500.0 + 1000.0 * k + 150.0);
        EXPECT_DOUBLE_EQ(past.resonances[k]->GetAmplitudeDb(), -5.0 - k + 1.5);
        EXPECT_DOUBLE_EQ(past.resonances[k]->GetBandwidth(), 100.0 + 20 * k + 15.0);
    }
    ASSERT_TRUE(beyond.GetFrame(3)->HasExcitation(0));
    EXPECT_FLOAT_EQ(past.excitationGain, -25.0f);
    EXPECT_FLOAT_EQ(past.excitationSlopeDepth, 45.0f);
    EXPECT_FLOAT_EQ(past.excitationSlope, -0.0007f);
    EXPECT_DOUBLE_EQ(past.excitationResonances[0]->GetFrequency(), 180.0);
    EXPECT_FALSE(beyond.GetFrame(4)->HasExcitation(0)) << "the last frame is never changed";
}

// ---- RefitResonanceAmplitudes ----

TEST_F(SmsRegionEpR, RefitResonanceAmplitudesKeepsCentresBandwidthsAndTheGlottalAmplitude)
{
    CSmsRegion region;
    std::vector<std::unique_ptr<CSmsFrame>> frames;
    for (int i = 0; i < 4; ++i) {
        auto frame = std::make_unique<CSmsFrame>();
        MakeSourceFilterVoice(*frame, 190.0 + 10 * i);
        frame->SetTime(i * kPeriod);
        frame->EstimateEpRModel(0, kNyquist, 1000.0f);
        // The fitted amplitudes are lowered by 12 dB, so the refit has something to correct while
        // the centres and bandwidths are already right.
        SmsEpRRow& row = frame->GetEpRRow(0);
        for (int k = 0; k < row.resonanceCount; ++k)
            row.resonances[k]->SetAmplitudeDb(row.resonances[k]->GetAmplitudeDb() - 12.0);
        frames.push_back(std::move(frame));
    }
    AddFrames(region, std::move(frames));
    const CSmsRegion* r = &region;
    // The values are copied out before the call because the refit overwrites the resonances in
    // place.
    std::vector<std::vector<ResonanceValues>> before;
    std::vector<double> glottal;
    for (int i = 0; i < 4; ++i) {
        const SmsEpRRow& row = r->GetFrame(i)->GetEpRRow(0);
        std::vector<ResonanceValues> values;
        for (int k = 0; k < row.resonanceCount; ++k)
            values.push_back({row.resonances[k]->GetFrequency(), row.resonances[k]->GetAmplitudeDb(),
                              row.resonances[k]->GetBandwidth()});
        before.push_back(values);
        glottal.push_back(row.excitationResonances[0]->GetAmplitudeDb());
    }
    EXPECT_EQ(region.RefitResonanceAmplitudes(0, kNyquist), 0);
    // Counts the amplitudes that changed. At least one must move, or a refit that did nothing
    // would pass all the equality checks in the loop.
    int moved = 0;
    for (int i = 0; i < 4; ++i) {
        const SmsEpRRow& row = r->GetFrame(i)->GetEpRRow(0);
        ASSERT_EQ(row.resonanceCount, static_cast<int>(before[i].size()));
        for (int k = 0; k < row.resonanceCount; ++k) {
            EXPECT_EQ(row.resonances[k]->GetFrequency(), before[i][k].frequency);
            EXPECT_EQ(row.resonances[k]->GetBandwidth(), before[i][k].bandwidth);
            moved += row.resonances[k]->GetAmplitudeDb() != before[i][k].amplitude;
        }
        EXPECT_EQ(row.excitationResonances[0]->GetAmplitudeDb(), glottal[i]);
    }
    EXPECT_GT(moved, 0);
    EXPECT_EQ(Events(platform::RecordingProgressSink::Event::Begin).at(0).title, "Estimating...");
}

// ---- DeleteResonancesFrom ----

namespace {

// A frame with `count` resonances every 1000 Hz from 500 Hz and a shape residual of ones every 30 Hz up
// to top Hz.
std::unique_ptr<CSmsFrame> PrunableFrame(double t, int count, double top = kNyquist)
{
    auto frame = ModelFrame(t, 200.0f, Layout(count));
    frame->AllocateSpectralShapeResidual(0, 1);
    // At 30 Hz per point the default top gives 22050 / 30 = 735 points; a top of 1650 Hz gives 55.
    const int n = static_cast<int>(top / 30);
    const std::vector<float> ones(n, 1.0f);
    // Envelope positions are fractions of the Nyquist frequency, so the step of 30 Hz is divided
    // by it. Look-ups in this envelope have to scale their frequency the same way.
    frame->GetEpRRow(0).shapeResidual->SetUniformValues(ones.data(), n, 30.0 / kNyquist);
    return frame;
}

} // namespace

TEST_F(SmsRegionEpR, DeleteResonancesFromKeepsTheFirstIndexAndFadesTheResidual)
{
    // An index of 1 or below asks to keep at most one resonance. The call then returns 0 without
    // changing a frame or opening the progress bar.
    for (int index : {-3, 0, 1}) {
        CSmsRegion region;
        std::vector<std::unique_ptr<CSmsFrame>> frames;
        frames.push_back(PrunableFrame(0, 6));
        AddFrames(region, std::move(frames));
        const auto before = RegionValues(region);
        progress_.clear();
        EXPECT_EQ(region.DeleteResonancesFrom(0, kNyquist, index), 0);
        EXPECT_EQ(RegionValues(region), before) << index;
        EXPECT_TRUE(progress_.events().empty()) << index;
    }

    CSmsRegion region;
    std::vector<std::unique_ptr<CSmsFrame>> frames;
    frames.push_back(PrunableFrame(0, 6));
    // This frame has exactly the two resonances to be kept, so nothing is deleted and its residual
    // must not be faded either.
    frames.push_back(PrunableFrame(kPeriod, 2));
    frames.push_back(ModelFrame(2 * kPeriod, 0.0f, Layout(4))); // unvoiced: voicing is not looked at
    AddFrames(region, std::move(frames));
    const auto exact = RowValues(*region.GetFrame(1));
    region.DeleteResonancesFrom(0, kNyquist, 2);
    EXPECT_EQ(region.GetFrame(0)->GetEpRRow(0).resonanceCount, 2);
    EXPECT_EQ(region.GetFrame(2)->GetEpRRow(0).resonanceCount, 2);
    EXPECT_EQ(RowValues(*region.GetFrame(1)), exact);
    EXPECT_EQ(Events(platform::RecordingProgressSink::Event::Begin).at(0).title, "deleting from resonance...");
    EXPECT_EQ(Events(platform::RecordingProgressSink::Event::Step).size(), 2u);

    // The fade from the last kept resonance (1500 Hz): (e - k) / (e - j) over ten points, then zeros.
    const CEnvelope& residual = *region.GetFrame(0)->GetEpRRow(0).shapeResidual;
    // The start of the fade is looked up in the envelope itself rather than fixed at 1500 / 30 =
    // 50, so the test does not hang on how the division rounds.
    const int j = residual.FindSegment(1500.0 / kNyquist);
    for (int k = 0; k < j; ++k)
        EXPECT_EQ(residual.GetValueAt(k), 1.0f) << k;
    // The first point of the fade still has the full value 10 / 10 and the tenth has 1 / 10; the
    // zeros start right after it.
    for (int k = j; k < j + 10; ++k)
        EXPECT_FLOAT_EQ(residual.GetValueAt(k), (j + 10 - k) / 10.0f) << k;
    for (int k = j + 10; k < residual.GetCount(); ++k)
        EXPECT_EQ(residual.GetValueAt(k), 0.0f) << k;

    // A residual that ends within ten points of the kept resonance: the fade ends at its last point.
    CSmsRegion shortRegion;
    std::vector<std::unique_ptr<CSmsFrame>> shortFrames;
    shortFrames.push_back(PrunableFrame(0, 4, 1650.0));
    AddFrames(shortRegion, std::move(shortFrames));
    shortRegion.DeleteResonancesFrom(0, kNyquist, 2);
    const CEnvelope& cut = *shortRegion.GetFrame(0)->GetEpRRow(0).shapeResidual;
    const int p = cut.GetCount();
    const int js = cut.FindSegment(1500.0 / kNyquist);
    // Makes sure the short case is really met: the full ten points would run past the end of the
    // envelope. With 55 points and a start at 50, the values would go 1, 0.8, 0.6, 0.4, 0.2.
    ASSERT_GT(js + 10, p);
    for (int k = js; k < p; ++k)
        EXPECT_FLOAT_EQ(cut.GetValueAt(k), static_cast<float>(p - k) / static_cast<float>(p - js)) << k;
    // The shortened fade does not reach 0 inside the envelope, because its zero would lie one
    // point past the last.
    EXPECT_GT(cut.GetValueAt(p - 1), 0.0f);
}

// ---- EstimateResonanceAmplitudes ----

TEST_F(SmsRegionEpR, EstimateResonanceAmplitudesBuildsAShapeInACopyAndKeepsFramesWithoutOne)
{
    CSmsRegion region;
    std::vector<std::unique_ptr<CSmsFrame>> frames;
    // Frame 0 in compact form; frame 1 the same voice with absolute partials and no shape; frame 2 voiced
    // with nothing to build a shape from.
    auto compact = std::make_unique<CSmsFrame>();
    MakeSourceFilterVoice(*compact, 200.0);
    compact->EstimateEpRModel(0, kNyquist, 1000.0f);
    auto absolute = std::make_unique<CSmsFrame>();
    MakeSourceFilterVoice(*absolute, 200.0);
    // Turns the partials back to absolute values. The shape is then cleared and the model copied
    // from the compact frame, so the two frames differ in their form and not in their voice or
    // starting model.
    absolute->Denormalize(3, 128, 0.0f, nullptr, kNyquist, kNyquist, 0.0f, nullptr, 0.0f, 0, 1, 1);
    absolute->Clear(CSmsFrame::SpectralShape, 0);
    compact->CopyTo(absolute.get(), CSmsFrame::Resonances0 | CSmsFrame::Excitation0, 0);
    absolute->SetTime(kPeriod);
    // Checks the set-up: with a shape still present, or without magnitudes, this frame would not
    // test the path that has to build a shape first.
    ASSERT_FALSE(absolute->GetSpectralShape());
    ASSERT_TRUE(absolute->GetMagnitudes());
    frames.push_back(std::move(compact));
    frames.push_back(std::move(absolute));
    frames.push_back(ModelFrame(2 * kPeriod, 200.0f, Layout(3)));
    // A resonance below the second shape point: its window starts at point 1.
    frames[0]->GetEpRRow(0).resonances[0]->Set(5.0, -30.0, 200.0);
    frames[1]->GetEpRRow(0).resonances[0]->Set(5.0, -30.0, 200.0);
    AddFrames(region, std::move(frames));
    const auto bare = RowValues(*region.GetFrame(2));
    const auto shapeless = RowValues(*region.GetFrame(1));

    CSmsFrame copy;
    // The expected value is worked out on a copy taken before the region's pass, since the pass
    // overwrites the amplitudes it starts from.
    region.GetFrame(0)->CopyTo(&copy, 0x07F00687, 1);
    const CEnvelope* shape = copy.GetSpectralShape();
    // The search range is centred on the largest shape value in the window of points 1 to 3, cut
    // to a whole number, and reaches 10 dB to either side.
    const double w = std::trunc(std::max({shape->GetValueAt(1), shape->GetValueAt(2), shape->GetValueAt(3)}));
    // The fit works on the shape, which is relative to the frame's level. Adding the level makes
    // it absolute, and taking off the excitation gain and its slope at 5 Hz gives the amplitude as
    // the resonance stores it.
    const double expected =
        copy.FitResonanceAmplitude(shape, 1, 3, 5.0, 500.0, w - 10, w + 10, 40, kNyquist) + copy.GetLevel() -
        (region.GetFrame(0)->GetEpRRow(0).excitationGain + region.GetFrame(0)->GetExcitationSlopeCurve(0, 5.0f));

    EXPECT_EQ(region.EstimateResonanceAmplitudes(0, kNyquist), 0);
    EXPECT_NEAR(region.GetFrame(0)->GetEpRRow(0).resonances[0]->GetAmplitudeDb(), expected, 1e-9);
    // A voiced frame with nothing to build a shape from must come out exactly as it went in.
    EXPECT_EQ(RowValues(*region.GetFrame(2)), bare);
    EXPECT_NE(RowValues(*region.GetFrame(1)), shapeless);
    EXPECT_FALSE(region.GetFrame(1)->GetSpectralShape()); // the frame itself is not converted
    // Both forms of the same voice fit about the same amplitudes.
    const SmsEpRRow& a = region.GetFrame(0)->GetEpRRow(0);
    const SmsEpRRow& b = region.GetFrame(1)->GetEpRRow(0);
    // Starts at 1 because resonance 0 was moved to 5 Hz by hand. The shape of one frame is rebuilt
    // from partials, so the amplitudes need only agree within 3 dB.
    for (int k = 1; k < 4; ++k)
        EXPECT_NEAR(a.resonances[k]->GetAmplitudeDb(), b.resonances[k]->GetAmplitudeDb(), 3.0) << k;
    EXPECT_EQ(Events(platform::RecordingProgressSink::Event::Begin).at(0).title, "Estimating resonance amplitudes...");
    EXPECT_EQ(Events(platform::RecordingProgressSink::Event::Step).size(), 3u);
}

// ---- EstimateEpRStationaryModel ----

TEST_F(SmsRegionEpR, StationaryModelLayoutAndBandwidths)
{
    CSmsRegion region;
    std::vector<std::unique_ptr<CSmsFrame>> frames;
    frames.push_back(ModelFrame(0, 0.0f, {{800, 3, 90}, {1000, 3, 90}, {2000, 3, 90}}));
    frames.push_back(ModelFrame(
        kPeriod, 0.0f,
        {{600, 3, 90}, {1200, 3, 90}, {2500, 3, 90}, {6000, 3, 90}, {9000, 3, 90}, {12000, 3, 90}, {13000, 3, 90}}));
    AddFrames(region, std::move(frames));
    region.GetFrame(1)->AllocateSpectralShapeResidual(0, 1);
    region.EstimateEpRStationaryModel(kNyquist);
    const SmsEpRRow& three = region.GetFrame(0)->GetEpRRow(0);
    const double frequencies[] = {800, 1000, 2000};
    // Up to three resonances keep their places; all of them start again from -50 dB, whatever
    // amplitude they had.
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(three.resonances[k]->GetFrequency(), frequencies[k]);
        EXPECT_EQ(three.resonances[k]->GetAmplitudeDb(), -50.0);
    }
    EXPECT_DOUBLE_EQ(three.resonances[0]->GetBandwidth(), 400.0);
    EXPECT_DOUBLE_EQ(three.resonances[1]->GetBandwidth(), 400.0);
    EXPECT_DOUBLE_EQ(three.resonances[2]->GetBandwidth(), 510.0);
    const SmsEpRRow& seven = region.GetFrame(1)->GetEpRRow(0);
    // The bandwidth is 400 + 0.11 x (f - 1000), held within 400 and 1500, with f the frequency
    // before the move. The fifth resonance goes from 9000 to 4000 Hz but keeps the width for 9000
    // Hz: 400 + 880 = 1280. For 12000 Hz the sum would be 1610, so it is held at 1500.
    const double moved[][2] = {{600, 400},   {1200, 422},  {2500, 565}, {6000, 950},
                               {4000, 1280}, {5000, 1500}, {6000, 1500}};
    for (int k = 0; k < 7; ++k) {
        EXPECT_DOUBLE_EQ(seven.resonances[k]->GetFrequency(), moved[k][0]) << k;
        EXPECT_NEAR(seven.resonances[k]->GetBandwidth(), moved[k][1], 1e-9) << k;
    }
    // The old residual described the model that was just replaced, so its flag must be gone.
    EXPECT_FALSE(region.GetFrame(1)->GetFlags() & CSmsFrame::ShapeResidual0);
    const auto steps = Events(platform::RecordingProgressSink::Event::Step);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_FLOAT_EQ(steps[0].value, 0.5f);
    EXPECT_FLOAT_EQ(steps[1].value, 0.75f);
}

TEST_F(SmsRegionEpR, StationaryModelRaisesTheCurrentResonanceTowardPartialsAboveIt)
{
    // Resonances at 1000 Hz (400 Hz wide) and 5000 Hz; one partial at 1000 + D Hz, 20 dB above the model.
    struct Case {
        double distance;
        double weight;
        bool normalised; // partial frequencies stored as multiples of the pitch (after seven dead partials)
    };
    // Up to one bandwidth (400 Hz) above the resonance a partial counts in full. Beyond that the
    // weight is (1000 - D) / 800: 599 / 800 = 0.74875 at 401 Hz, 0.5 at 600 Hz and 0 from 1000 Hz
    // on. It drops from 1 to about 0.75 at the edge.
    const Case cases[] = {{0, 1, false},     {150, 1, false},  {400, 1, false},  {401, 0.74875, false},
                          {600, 0.5, false}, {600, 0.5, true}, {1000, 0, false}, {1500, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        CResonance model;
        model.Set(1000, -50, 400);
        const double f = 1000 + c.distance;
        // The partial is set 20 dB above the response that the resonance has at that frequency
        // with its starting values of -50 dB and 400 Hz, so a full weight raises the amplitude by
        // 20 dB and half a weight by 10.
        const auto magnitude = static_cast<float>(model.GetResponseDb(f) + 20);
        CSmsRegion region;
        std::vector<std::unique_ptr<CSmsFrame>> frames;
        frames.push_back(ModelFrame(0, 100.0f, {{1000, 0, 100}, {5000, 0, 100}}, false));
        if (c.normalised)
            SetSines(*frames[0], {0, 0, 0, 0, 0, 0, 0, static_cast<float>(f / 100)}, {0, 0, 0, 0, 0, 0, 0, magnitude});
        else
            SetSines(*frames[0], {static_cast<float>(f)}, {magnitude});
        AddFrames(region, std::move(frames));
        region.EstimateEpRStationaryModel(kNyquist);
        EXPECT_NEAR(region.GetFrame(0)->GetEpRRow(0).resonances[0]->GetAmplitudeDb(), -50 + 20 * c.weight, 1e-3);
        // The second resonance at 5000 Hz lies far above the partial and keeps its starting level.
        EXPECT_EQ(region.GetFrame(0)->GetEpRRow(0).resonances[1]->GetAmplitudeDb(), -50.0);
    }

    // The lowest partial more than 200 Hz below the first resonance: every resonance stays at -50 dB.
    CSmsRegion low;
    std::vector<std::unique_ptr<CSmsFrame>> lowFrames;
    lowFrames.push_back(ModelFrame(0, 100.0f, {{1000, 0, 100}, {2000, 0, 100}}, false));
    // 700 Hz is below the limit of 1000 - 200 = 800 Hz. The partials that sit right on the
    // resonances at 90 dB must then raise nothing.
    SetSines(*lowFrames[0], {700.0f, 1000.0f, 2000.0f}, {90.0f, 90.0f, 90.0f});
    AddFrames(low, std::move(lowFrames));
    low.EstimateEpRStationaryModel(kNyquist);
    EXPECT_EQ(low.GetFrame(0)->GetEpRRow(0).resonances[0]->GetAmplitudeDb(), -50.0);
    EXPECT_EQ(low.GetFrame(0)->GetEpRRow(0).resonances[1]->GetAmplitudeDb(), -50.0);
}

// ---- Smoothing and delta over average against numpy ----

namespace {

// Describes one generated frame. An excitations value of 0 still gives an excitation curve but no
// excitation resonance, while -1 leaves out the whole excitation.
struct FrameSpec {
    bool voiced = true;
    int excitations = 1; // -1: no excitation at all
    int resonances = 4;
    float gain = 10000.0f; // 10000: the generated value
};

// Deterministic, varied frames: pitch, excitation and resonances wander from frame to frame.
void FillRegion(CSmsRegion& region, const std::vector<FrameSpec>& specs, unsigned seed)
{
    unsigned state = seed;
    // A small linear congruential generator: the unsigned state wraps on overflow, and 16 of its
    // middle bits are scaled to 0..1. The same seed and specs give the same region again, which
    // the tests use to get an unchanged twin.
    auto rnd = [&state]() {
        state = state * 1103515245u + 12345u;
        return static_cast<double>((state >> 8) & 0xFFFF) / 65535.0;
    };
    std::vector<std::unique_ptr<CSmsFrame>> frames;
    for (size_t i = 0; i < specs.size(); ++i) {
        const FrameSpec& s = specs[i];
        std::vector<ResonanceValues> resonances;
        // Resonances start 900 Hz apart and wander by at most 200 Hz, so they stay in rising order
        // in every frame.
        for (int k = 0; k < s.resonances; ++k)
            resonances.push_back({600.0 + 900.0 * k + 200 * rnd(), -30 * rnd() + 10, 60 + 300 * rnd()});
        // A fixed gain also skips one draw, so the values generated after it differ from those of
        // a region without it.
        const float gain = s.gain != 10000.0f ? s.gain : static_cast<float>(-20 + 10 * rnd());
        auto frame =
            ModelFrame(i * kPeriod, s.voiced ? static_cast<float>(180 + 40 * rnd()) : 0.0f, resonances,
                       s.excitations >= 0, gain, static_cast<float>(20 + 20 * rnd()),
                       static_cast<float>(-0.0002 - 0.0006 * rnd()), {120 + 60 * rnd(), 10 * rnd(), 80 + 80 * rnd()});
        // ModelFrame gives an excitation one resonance; this replaces the list with an empty one
        // and leaves the gain and slope in place.
        if (s.excitations == 0)
            frame->AllocateExcitationResonances(0, 0, 1);
        frames.push_back(std::move(frame));
    }
    AddFrames(region, std::move(frames));
}

using Operation = int (CSmsRegion::*)(int, float);

} // namespace

TEST_F(SmsRegionEpR, SmoothingAgreesWithNumpy)
{
    REQUIRE_NUMPY();
    const FrameSpec v{};
    // Unvoiced frames still carry four resonances, which the smoothing of a voiced run must pass
    // over and the smoothing over the whole region may use.
    const FrameSpec u{false, -1, 4};
    const FrameSpec bare{false, -1, 0};
    const FrameSpec fewer{true, 1, 2};
    struct Case {
        const char* name;
        const char* op;
        Operation operation;
        std::vector<FrameSpec> frames;
    };
    const Case cases[] = {
        {"run of three", "smooth", &CSmsRegion::SmoothEpRModel, {u, v, v, v, u}},
        {"run of four", "smooth", &CSmsRegion::SmoothEpRModel, {v, v, v, v}},
        {"run of five", "smooth", &CSmsRegion::SmoothEpRModel, {v, v, v, v, v}},
        {"two runs and a long one", "smooth", &CSmsRegion::SmoothEpRModel, {v, v, u, v, v, v, v, v, v, v, v, u, v}},
        {"a frame with fewer resonances", "smooth", &CSmsRegion::SmoothEpRModel, {v, v, v, fewer, v, v, v, v}},
        {"only the last frame voiced", "smooth", &CSmsRegion::SmoothEpRModel, {u, u, u, v}},
        {"resonances over the whole region", "resonances", &CSmsRegion::SmoothEpRResonances, {v, u, v, v, v, v, v}},
        {"an unvoiced frame without resonances",
         "resonances",
         &CSmsRegion::SmoothEpRResonances,
         {v, v, v, bare, v, v, v, v}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSmsRegion region;
        FillRegion(region, c.frames, 7u);
        // The region is written out before the operation because the smoothing works in place; the
        // reference model gets this text as its input.
        const std::string before = Describe(region);
        const std::vector<double> expected = Reference(c.op, before);
        EXPECT_EQ((region.*c.operation)(0, kNyquist), 0);
        ExpectSameNumbers(Numbers(Describe(region)), expected);
        // A run of one voiced frame leaves nothing to smooth, so here the text must match exactly
        // and not just within the tolerance of the number comparison.
        if (std::string(c.name) == "only the last frame voiced") {
            EXPECT_EQ(Describe(region), before);
        }
    }
}

TEST_F(SmsRegionEpR, SmoothingFiveFramesTouchesTheInnerThreeAndKeepsAbsoluteLevelsThroughTheSlope)
{
    CSmsRegion region;
    FillRegion(region, std::vector<FrameSpec>(5), 11u);
    // The same seed gives a second region with the same numbers, kept as the state before
    // smoothing.
    CSmsRegion original;
    FillRegion(original, std::vector<FrameSpec>(5), 11u);
    region.SmoothEpRModel(0, kNyquist);
    // The end frames have a neighbour on one side only and keep their values; the amplitudes are
    // given a tiny tolerance for rounding.
    for (int i : {0, 4}) {
        const SmsEpRRow& a = region.GetFrame(i)->GetEpRRow(0);
        const SmsEpRRow& b = original.GetFrame(i)->GetEpRRow(0);
        EXPECT_EQ(a.excitationGain, b.excitationGain);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(a.resonances[k]->GetFrequency(), b.resonances[k]->GetFrequency());
            EXPECT_NEAR(a.resonances[k]->GetAmplitudeDb(), b.resonances[k]->GetAmplitudeDb(), 1e-9);
        }
    }
    // Frame 1's gain is the mean of frames 0..2 of the first pass, then again.
    for (int i : {1, 2, 3})
        EXPECT_NE(region.GetFrame(i)->GetEpRRow(0).excitationGain, original.GetFrame(i)->GetEpRRow(0).excitationGain);

    // Only the slope differs between frames, under equal absolute levels: these stay, the stored amplitudes
    // move.
    CSmsRegion slope;
    std::vector<std::unique_ptr<CSmsFrame>> frames;
    const std::vector<double> absolute{-3.0, -8.0, -12.0};
    for (int i = 0; i < 5; ++i) {
        auto frame = ModelFrame(i * kPeriod, 200.0f, Layout(3), true, -10.0f, 30.0f, i == 2 ? -0.001f : -0.0003f);
        for (int k = 0; k < 3; ++k) {
            CResonance& r = *frame->GetEpRRow(0).resonances[k];
            // The absolute level is the stored amplitude plus the gain of -10 plus the slope
            // curve. Solving for the stored value gives + 10 and minus the curve, so all five
            // frames sound at the same levels although frame 2 has a steeper slope.
            r.SetAmplitudeDb(absolute[k] + 10.0 -
                             frame->GetExcitationSlopeCurve(0, static_cast<float>(r.GetFrequency())));
        }
        frames.push_back(std::move(frame));
    }
    AddFrames(slope, std::move(frames));
    CSmsFrame& middle = *slope.GetFrame(2);
    const double storedBefore = middle.GetEpRRow(0).resonances[1]->GetAmplitudeDb();
    slope.SmoothEpRModel(0, kNyquist);
    // Smoothing flattens the odd slope of frame 2, so the stored amplitude has to move in order to
    // keep the absolute level checked below.
    EXPECT_NE(middle.GetEpRRow(0).resonances[1]->GetAmplitudeDb(), storedBefore);
    for (int k = 0; k < 3; ++k) {
        const CResonance& r = *middle.GetEpRRow(0).resonances[k];
        EXPECT_NEAR(r.GetAmplitudeDb() + middle.GetEpRRow(0).excitationGain +
                        middle.GetExcitationSlopeCurve(0, static_cast<float>(r.GetFrequency())),
                    absolute[k], 1e-3)
            << k;
    }
    // The last bar opened belongs to the residual pass, so smoothing ends by estimating the
    // residual again for the changed model.
    EXPECT_EQ(Events(platform::RecordingProgressSink::Event::Begin).back().title,
              "Estimating residual spectral shape...");
}

TEST_F(SmsRegionEpR, DeltaOverAverageAgreesWithNumpy)
{
    REQUIRE_NUMPY();
    const FrameSpec v{};
    const FrameSpec u{false, -1, 4};
    // This frame keeps its excitation curve but has no excitation resonance; noResonances is the
    // reverse, with an excitation and no row-0 resonances.
    const FrameSpec noGlottal{true, 0, 4};
    const FrameSpec noResonances{true, 1, 0};
    const FrameSpec loud{true, 1, 4, 30000.0f};
    struct Case {
        const char* name;
        std::vector<FrameSpec> frames;
    };
    // Frame 0 is unvoiced so that the region does not open with a voiced frame, and frames 7 and 8
    // make a gap in the middle.
    std::vector<FrameSpec> withUnvoiced(25, v);
    withUnvoiced[0] = u;
    withUnvoiced[7] = u;
    withUnvoiced[8] = u;
    std::vector<FrameSpec> clipped(25, v);
    clipped[3] = loud;
    std::vector<FrameSpec> noC(12, v);
    noC[5] = noGlottal;
    std::vector<FrameSpec> noD(12, v);
    noD[6] = noResonances;
    const Case cases[] = {
        {"ten frames", std::vector<FrameSpec>(10, v)},
        {"eleven frames", std::vector<FrameSpec>(11, v)},
        {"twenty-one frames", std::vector<FrameSpec>(21, v)},
        {"twenty-five frames", std::vector<FrameSpec>(25, v)},
        {"sixty frames", std::vector<FrameSpec>(60, v)},
        {"unvoiced frames stay out", withUnvoiced},
        {"a block mean beyond 20000", clipped},
        {"a frame without excitation resonances", noC},
        {"a frame without resonances", noD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSmsRegion region;
        // All cases use the same seed, so those without special frames share their opening frames
        // and differ only in length.
        FillRegion(region, c.frames, 3u);
        const std::string before = Describe(region);
        const std::vector<double> expected = Reference("delta", before);
        EXPECT_EQ(region.ComputeEpRDeltaOverAverage(0, kNyquist), 0);
        ExpectSameNumbers(Numbers(Describe(region)), expected);
    }
}

TEST_F(SmsRegionEpR, DeltaOverAverageEdges)
{
    // Eleven frames: one flat block, so q_i - mean + q_0, then frame 0 at the mean of those.
    CSmsRegion region;
    FillRegion(region, std::vector<FrameSpec>(11, FrameSpec{}), 5u);
    std::vector<double> pitch;
    for (int i = 0; i < 11; ++i)
        pitch.push_back(region.GetFrame(i)->GetStoredPitch());
    double mean = 0;
    for (double p : pitch)
        mean += p / 11;
    // Subtracting the mean and adding the first pitch makes the mean of the shifted values equal
    // to the first pitch, so frame 0 is expected to keep its pitch apart from rounding.
    std::vector<double> shifted;
    double after = 0;
    for (double p : pitch) {
        shifted.push_back(p - mean + pitch[0]);
        after += shifted.back() / 11;
    }
    region.ComputeEpRDeltaOverAverage(0, kNyquist);
    EXPECT_NEAR(region.GetFrame(0)->GetStoredPitch(), after, 1e-3);
    // The last frame is drawn one eleventh of the way from its shifted pitch to that mean.
    EXPECT_NEAR(region.GetFrame(10)->GetStoredPitch(), shifted[10] + (after - shifted[10]) / 11, 1e-3);

    // Unvoiced frames keep pitch 0 and their model; bandwidths stay within 20..1500 Hz.
    CSmsRegion mixed;
    std::vector<FrameSpec> specs(30, FrameSpec{});
    specs[12] = FrameSpec{false, -1, 4};
    FillRegion(mixed, specs, 9u);
    // Frames 20 and 21 start at the two limits of the bandwidth, 1500 and 20 Hz, so that a shift
    // by the average could carry them past a limit if the result were not held.
    mixed.GetFrame(20)->GetEpRRow(0).resonances[2]->Set(3000, 0, 1500);
    mixed.GetFrame(21)->GetEpRRow(0).resonances[2]->Set(3000, 0, 20);
    const auto unvoiced = RowValues(*mixed.GetFrame(12));
    mixed.ComputeEpRDeltaOverAverage(0, kNyquist);
    // The pitch must be exactly 0, because a shifted value would turn the frame into a voiced one.
    EXPECT_EQ(mixed.GetFrame(12)->GetStoredPitch(), 0.0f);
    EXPECT_EQ(RowValues(*mixed.GetFrame(12)), unvoiced);
    for (int i = 0; i < 30; ++i)
        for (int k = 0; k < 4; ++k) {
            // All voiced and unvoiced frames are checked, not just the two set to the limits.
            const double b = mixed.GetFrame(i)->GetEpRRow(0).resonances[k]->GetBandwidth();
            EXPECT_GE(b, 20.0);
            EXPECT_LE(b, 1500.0);
        }
    const auto steps = Events(platform::RecordingProgressSink::Event::Step);
    EXPECT_EQ(steps.size(), 41u);
}
