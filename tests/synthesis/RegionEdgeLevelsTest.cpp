// The waveform levels at a region's two edges, measured by synthesising its first and last frames.
#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <string>
#include <vector>

#include "core/SynthesisParams.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/StaticInit.h"
#include "support/Peers.h"
#include "support/TempDir.h"
#include "synthesis/RegionEdgeLevels.h"
#include "synthesis/SmsSynthesizer.h"
#include "synthesis/SynthesisParamIds.h"

#include "SynthesisFixtures.h"

namespace {

// One hop of 256 samples at 44100 Hz, about 5.8 ms. It has to agree with the rate and frame size
// that Params() passes, so that neighbouring frames lie exactly one synthesis hop apart.
constexpr double kPeriod = 256.0 / 44100.0;

// A frame at time t with one partial of 220 Hz at `db` (no partial for a silent frame).
std::unique_ptr<CSmsFrame> ToneFrame(double t, float db, bool silent = false)
{
    auto frame = std::make_unique<CSmsFrame>();
    frame->SetTime(t);
    SmsFrameAllocRequest request;
    // A silent frame still gets its pitch and differs from a tone only in having no partial, so
    // `db` is ignored for it.
    request.mask = CSmsFrame::Pitch | (silent ? 0u : CSmsFrame::kSineBits);
    request.sineCount = silent ? 0 : 1;
    frame->Allocate(request);
    frame->SetStoredPitch(220.0f);
    if (!silent) {
        frame->GetFrequencies()[0] = 220.0f;
        frame->GetMagnitudes()[0] = db;
        frame->GetPhases()[0] = 0.0f;
    }
    return frame;
}

// A track of one region whose frame i has magnitude dbs[i].
std::unique_ptr<CSmsTrack> ToneTrack(const std::vector<float>& dbs, bool silent = false)
{
    auto track = std::make_unique<CSmsTrack>();
    track->SetFramePeriod(kPeriod);
    track->SetNyquistFrequency(22050.0f);
    auto region = std::make_unique<CSmsRegion>();
    region->SetHop(kPeriod);
    for (size_t i = 0; i < dbs.size(); ++i)
        region->AddFrame(ToneFrame(static_cast<double>(i) * kPeriod, dbs[i], silent));
    // The duration counts one period per frame, so the last frame has a hop of its own: six frames
    // start at 0 to 5 periods and last 6.
    region->SetDuration(static_cast<double>(dbs.size()) * kPeriod);
    track->AddRegion(std::move(region), -1);
    return track;
}

// Reads the level the measurement left in the frame's feature record. 12345 marks a frame without
// a record; it is far from both -FLT_MAX and 6.02, so those comparisons fail instead of reading
// through null.
float LevelOf(const CSmsFrame* frame)
{
    const SmsFrameFeatures* features = frame->GetFeatures();
    return features ? features->value[SmsFrameFeatures::kWaveformLevelDb] : 12345.0f;
}

// `loudFrame` counts from 0; the two flags say whether the first and the last edge should measure
// above -30 dB.
struct EdgeCase {
    int frames;
    int loudFrame;
    bool firstLoud, lastLoud;
};

} // namespace

class RegionEdgeLevels : public testing::Test {
protected:
    std::unique_ptr<CSynthesisParams> Params()
    {
        return synthtest::MakeParams(44100, 256, CSmsSynthesizer::kSoundOutput);
    }
    // Built before each test body and destroyed after it, so it outlives the tracks and parameters
    // that are locals of the tests.
    CStaticInit init_;
};

// Which frames each edge synthesises: one loud frame among quiet ones shows in the edges that hold it.
TEST_F(RegionEdgeLevels, EachEdgeSynthesisesItsFourFrames)
{
    // With four frames both edges cover frames 0 to 3, so a loud frame at either end raises both
    // levels. With five, the first edge covers 0 to 3 and the last 1 to 4: loud frame 0 reaches
    // only the first edge, loud frame 4 only the last.
    const EdgeCase cases[] = {
        {4, 0, true, true},
        {4, 3, true, true},
        {5, 0, true, false},
        {5, 4, false, true},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames, loud " << c.loudFrame);
        // -70 and -6 dB lie far on either side of the -30 dB threshold, so the checks need no
        // exact level.
        std::vector<float> dbs(static_cast<size_t>(c.frames), -70.0f);
        dbs[static_cast<size_t>(c.loudFrame)] = -6.0f;
        auto track = ToneTrack(dbs);
        auto params = Params();
        EXPECT_EQ(MeasureRegionEdgeLevels(track->GetRegion(0), track.get(), params.get(), nullptr), 0);
        const CSmsRegion* region = track->GetRegion(0);
        const float last = LevelOf(region->GetFrame(c.frames - 1));
        if (c.frames > 1) {
            const float first = LevelOf(region->GetFrame(0));
            EXPECT_EQ(first > -30.0f, c.firstLoud) << first;
        }
        EXPECT_EQ(last > -30.0f, c.lastLoud) << last;
    }
    // One frame: both edges synthesise it (one hop, which the synthesiser does not emit) into its record.
    auto single = ToneTrack({-6.0f});
    auto params = Params();
    MeasureRegionEdgeLevels(single->GetRegion(0), single.get(), params.get(), nullptr);
    EXPECT_NE(single->GetRegion(0)->GetFrame(0)->GetFeatures(), nullptr);
}

TEST_F(RegionEdgeLevels, SilenceAndFullScale)
{
    auto silent = ToneTrack({0.0f, 0.0f}, /*silent=*/true);
    auto params = Params();
    MeasureRegionEdgeLevels(silent->GetRegion(0), silent.get(), params.get(), nullptr);
    // Silence has no peak-to-peak swing and so no finite level in dB; -FLT_MAX stands for it and
    // is compared exactly.
    EXPECT_EQ(LevelOf(silent->GetRegion(0)->GetFrame(0)), -FLT_MAX);
    EXPECT_EQ(LevelOf(silent->GetRegion(0)->GetFrame(1)), -FLT_MAX);

    auto loud = ToneTrack({40.0f, 40.0f, 40.0f});
    MeasureRegionEdgeLevels(loud->GetRegion(0), loud.get(), params.get(), nullptr);
    // The level stops at the 16-bit range however loud the partial is: a swing of 65535 over 32768
    // is almost 2, and 20 log10(2) is 6.0206 dB.
    EXPECT_NEAR(LevelOf(loud->GetRegion(0)->GetFrame(0)), 6.0206, 0.01);
    EXPECT_NEAR(LevelOf(loud->GetRegion(0)->GetFrame(2)), 6.0206, 0.01);
}

TEST_F(RegionEdgeLevels, OutOfRangeWindowSettingsAreClamped)
{
    auto track = ToneTrack({-6.0f, -6.0f});
    track->SetWindowType(13);
    track->SetResidualModel(0.5f);
    auto params = Params();
    MeasureRegionEdgeLevels(track->GetRegion(0), track.get(), params.get(), nullptr);
    // The clamped values are read from the parameters, not the track: the measurement changes the
    // object it is handed.
    EXPECT_EQ(params->WindowType, 12);
    EXPECT_EQ(params->WindowSize, 1.0f);
    EXPECT_EQ(params->FrameSize, 256);
}

// A sound with no samples in memory (written to the file OutputSoundFile names) is measured on the
// synthesiser's float output instead: a steady tone keeps its level.
TEST_F(RegionEdgeLevels, ASoundWithoutSamplesInMemoryIsMeasuredOnTheFloatOutput)
{
    auto inMemory = ToneTrack({-6.0f, -6.0f, -6.0f, -6.0f, -6.0f, -6.0f});
    auto params = Params();
    MeasureRegionEdgeLevels(inMemory->GetRegion(0), inMemory.get(), params.get(), nullptr);
    const float expected = LevelOf(inMemory->GetRegion(0)->GetFrame(5));
    // Rules out silence as the reference, since two silent measurements would agree without
    // showing anything.
    ASSERT_GT(expected, -30.0f);

    testsupport::TempDir dir;
    // A fresh track, so the levels read below cannot be left over from the first measurement.
    auto toFile = ToneTrack({-6.0f, -6.0f, -6.0f, -6.0f, -6.0f, -6.0f});
    params->SetString(SynthesisParam::OutputSoundFile, dir.file("edge.wav").c_str());
    MeasureRegionEdgeLevels(toFile->GetRegion(0), toFile.get(), params.get(), nullptr);
    EXPECT_NEAR(LevelOf(toFile->GetRegion(0)->GetFrame(0)), expected, 1.0);
    EXPECT_NEAR(LevelOf(toFile->GetRegion(0)->GetFrame(5)), expected, 1.0);
}

// The stored level is the peak-to-peak level numpy finds in the same frames synthesised into a file.
TEST_F(RegionEdgeLevels, TheLevelIsThePeakToPeakNumpyMeasures)
{
    REQUIRE_NUMPY();
    // Three frames fit within one edge's four, so the first frame's level covers the whole region
    // and can be compared with a file of all of it.
    auto track = ToneTrack({-12.0f, -9.0f, -15.0f});
    auto params = Params();
    MeasureRegionEdgeLevels(track->GetRegion(0), track.get(), params.get(), nullptr);
    const float stored = LevelOf(track->GetRegion(0)->GetFrame(0));

    testsupport::TempDir dir;
    const std::string path = dir.file("edge.wav");
    // Set only after the measurement, which therefore ran without an output file; the synthesis
    // below is a separate run.
    params->SetString(SynthesisParam::OutputSoundFile, path.c_str());
    {
        // The inner scope destroys the synthesiser before numpy opens the file it wrote.
        CSmsSynthesizer synthesizer(params.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
        CSmsTrack copy;
        copy.SetFramePeriod(kPeriod);
        copy.SetNyquistFrequency(22050.0f);
        auto region = std::make_unique<CSmsRegion>();
        for (int i = 0; i < 3; ++i) {
            auto frame = std::make_unique<CSmsFrame>();
            track->GetRegion(0)->GetFrame(i)->CopyTo(frame.get(), CSmsFrame::kComponentBits, 1);
            region->AddFrame(std::move(frame));
        }
        region->SetUniformHop(1);
        // Adds a period for the last frame, in line with ToneTrack's one period per frame.
        region->SetDuration(region->GetDuration() + kPeriod);
        copy.AddRegion(std::move(region), -1);
        synthesizer.SynthesizeTrack(&copy, nullptr);
    }
    // The script applies the level's definition to the 16-bit samples: a swing of 32768 is 0 dB,
    // one of 8192 about -12.04 dB.
    const std::vector<double> measured =
        testsupport::runNumpy("import sys, wave, numpy as np\n"
                              "w = wave.open(sys.argv[1] if len(sys.argv) > 1 else '" +
                              path +
                              "')\n"
                              "x = np.frombuffer(w.readframes(w.getnframes()), dtype='<i2').astype(np.float64)\n"
                              "print(20 * np.log10((x.max() - x.min()) / 32768))\n");
    // Stops here if the script did not print exactly one number, before `measured[0]` is read.
    ASSERT_EQ(measured.size(), 1u);
    // Even at the full swing of 65535 one sample step shifts the level by about 0.00013 dB, so
    // this tolerance demands the same peak-to-peak swing to the step.
    EXPECT_NEAR(stored, measured[0], 1e-4);
}
