/*
 * Checks what a CSmsSynthesizer sets up from a parameter set and the slots its caller passes in,
 * and then what it adds to a spectrum frame by frame. The constructor does the opening, so each
 * test fills the set first, builds the synthesizer, and then reads the output flags, the slots and
 * the getters. A flag that is cleared after construction means that output could not be set up.
 * Tests with an inner scope destroy the synthesizer early to see what the caller still holds. The
 * sound device factory and the preset folders are process-wide, so tests that change them put them
 * back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/SynthesisParams.h"
#include "platform/NullSoundOut.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsGeneric.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "support/SmallTrack.h"
#include "support/TempDir.h"
#include "synthesis/PresetFolders.h"
#include "synthesis/SmsSynthesizer.h"
#include "synthesis/SynthesisDisplay.h"
#include "synthesis/SynthesisParamIds.h"
#include "synthesis/WaveOutWriter.h"

using namespace SynthesisParam;
using testsupport::TempDir;

namespace {

// A set at 22050 Hz with a hop of 256 and the given outputs.
std::unique_ptr<CSynthesisParams> MakeParams(int outputs, const std::string& soundFile = "")
{
    auto params = std::make_unique<CSynthesisParams>();
    params->SetParameter(SamplingRate, 22050.0f, 0.0);
    params->SetParameter(FrameSize, 256.0f, 0.0);
    params->SetParameter(SynthesisOutput, static_cast<float>(outputs), 0.0);
    // Without a name the parameter is left as the new set has it, rather than being set to an
    // empty string.
    if (!soundFile.empty())
        params->SetString(OutputSoundFile, soundFile.c_str());
    return params;
}

// Installs null sound devices for the scope.
struct NullSound {
    // The factory is global, so an instance has to be declared before the synthesizer: it is then
    // in place when the constructor asks for a device, and is reset after the synthesizer is gone.
    NullSound()
    {
        platform::setSoundOutFactory([] { return std::make_unique<platform::NullSoundOut>(); });
    }
    ~NullSound() { platform::setSoundOutFactory(nullptr); }
};

// Refuses to open whatever the argument, and is otherwise a null device, so a test sees the effect
// of the refusal alone.
class FailingSoundOut : public platform::NullSoundOut {
public:
    bool open(int) override { return false; }
};

} // namespace

TEST(SmsSynthesizer, NoOutputsBuildsNothingToWriteTo)
{
    auto params = MakeParams(0);
    std::unique_ptr<CSound> sound;
    CSmsFile sms;
    // An SMS file and an empty sound slot are both on offer here, so it is the zero output flags
    // that keep them untouched.
    CSmsSynthesizer synthesizer(params.get(), &sms, &sound, nullptr, nullptr, nullptr);
    EXPECT_EQ(synthesizer.GetOutputFlags(), 0);
    EXPECT_EQ(sound, nullptr);
    EXPECT_EQ(synthesizer.GetWaveOutWriter(), nullptr);
    EXPECT_EQ(synthesizer.GetOutputTrack(), nullptr);
    EXPECT_EQ(sms.GetGenericCount(), 0);
    EXPECT_EQ(synthesizer.GetSamplingRate(), 22050);
    EXPECT_EQ(synthesizer.GetHopSize(), 256);
    EXPECT_DOUBLE_EQ(synthesizer.GetFramePeriod(), 256.0 / 22050.0);
    EXPECT_EQ(synthesizer.GetPlayState(), CSmsSynthesizer::kPlaying);
    EXPECT_EQ(synthesizer.GetFrameTransformer().GetSize(), 256);
}

TEST(SmsSynthesizer, EmptyFileNameWithASlotGivesAMemorySoundAtTheRate)
{
    auto params = MakeParams(CSmsSynthesizer::kSoundOutput);
    std::unique_ptr<CSound> sound, right;
    {
        // The inner scope ends the synthesizer's life before the sound is checked, which shows
        // that a sound made into a slot belongs to the caller and outlives its maker.
        CSmsSynthesizer synthesizer(params.get(), nullptr, &sound, nullptr, nullptr, &right);
        EXPECT_EQ(synthesizer.GetOutputFlags(), CSmsSynthesizer::kSoundOutput);
        EXPECT_EQ(synthesizer.GetOutputSound(), sound.get());
        EXPECT_FALSE(synthesizer.OwnsOutputSound());
        // Stereo off: no second channel anywhere.
        EXPECT_EQ(right, nullptr);
        EXPECT_EQ(synthesizer.GetRightOutputSound(), nullptr);
        EXPECT_TRUE(synthesizer.GetRightSpectrum().empty());
        EXPECT_TRUE(synthesizer.GetRightAccumulator().empty());
        EXPECT_TRUE(synthesizer.GetRightOutputBlock().empty());
    }
    ASSERT_NE(sound, nullptr);  // the caller's now
    EXPECT_EQ(sound->GetMode(), CSound::kInMemory);
    EXPECT_EQ(sound->GetSampleRate(), 22050);
}

TEST(SmsSynthesizer, StereoGivesTheRightChannelItsSoundAndBuffers)
{
    auto params = MakeParams(CSmsSynthesizer::kSoundOutput);
    params->SetParameter(StereoSynthesis, 1.0f, 0.0);
    std::unique_ptr<CSound> sound, right;
    CSmsSynthesizer synthesizer(params.get(), nullptr, &sound, nullptr, nullptr, &right);
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(right->GetMode(), CSound::kInMemory);
    EXPECT_EQ(synthesizer.GetRightOutputSound(), right.get());
    // 512 is two hops of 256 samples.
    EXPECT_EQ(synthesizer.GetRightAccumulator().size(), 512u);
    EXPECT_EQ(synthesizer.GetRightSpectrum().size(), synthesizer.GetSpectrum().size());
}

TEST(SmsSynthesizer, NoNameAndNoSlotClearsTheSoundOutput)
{
    auto params = MakeParams(CSmsSynthesizer::kSoundOutput | CSmsSynthesizer::kTrackOutput);
    // Each requested output lacks its destination: the sound has neither a name nor a slot, and
    // the track has no SMS file to go into. Both bits are therefore cleared.
    CSmsSynthesizer synthesizer(params.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(synthesizer.GetOutputFlags(), 0);  // and no SMS file for the track either
}

TEST(SmsSynthesizer, TheExtensionPicksTheFileFormat)
{
    TempDir dir;
    struct Case {
        const char* name;
        // The first four bytes the finished file must start with. The last case shows that upper
        // case and the longer WAVE spelling are accepted as well.
        std::string magic;
    } cases[] = {{"out.wav", "RIFF"}, {"out.aif", "FORM"}, {"out.snd", ".snd"}, {"OUT.WAVE", "RIFF"}};
    for (const Case& c : cases) {
        auto params = MakeParams(CSmsSynthesizer::kSoundOutput, dir.file(c.name));
        std::unique_ptr<CSound> sound;
        {
            // The synthesizer is gone before any sample is written, so the sound in the slot must
            // keep its file open by itself.
            CSmsSynthesizer synthesizer(params.get(), nullptr, &sound, nullptr, nullptr, nullptr);
            EXPECT_EQ(synthesizer.GetOutputFlags(), CSmsSynthesizer::kSoundOutput) << c.name;
        }
        ASSERT_NE(sound, nullptr) << c.name;
        EXPECT_EQ(sound->GetMode(), CSound::kFileBacked);
        const short samples[4] = {1, 2, 3, 4};
        EXPECT_EQ(sound->AppendSamples(samples, 4), 0);
        // The file is closed before its bytes are read back, so the check sees the finished file.
        EXPECT_EQ(sound->CloseFile(), 0);
        EXPECT_EQ(testsupport::readFileBytes(dir.file(c.name)).substr(0, 4), c.magic) << c.name;
    }
}

TEST(SmsSynthesizer, AFileThatCannotBeOpenedClearsTheFlagAndLeavesTheSlotEmpty)
{
    TempDir dir;
    // Two different causes with the same result: a folder that does not exist, and an extension
    // that names no known format.
    for (const std::string& name : {dir.file("missing/folder/out.wav"), dir.file("out.xyz")}) {
        auto params = MakeParams(CSmsSynthesizer::kSoundOutput, name);
        std::unique_ptr<CSound> sound;
        CSmsSynthesizer synthesizer(params.get(), nullptr, &sound, nullptr, nullptr, nullptr);
        EXPECT_EQ(synthesizer.GetOutputFlags(), 0) << name;
        EXPECT_EQ(sound, nullptr);
        EXPECT_EQ(synthesizer.GetOutputSound(), nullptr);
    }
    // Mixing needs the file to exist already.
    auto params = MakeParams(CSmsSynthesizer::kSoundOutput, dir.file("absent.wav"));
    params->SetParameter(Mix, 1.0f, 0.0);
    CSmsSynthesizer synthesizer(params.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(synthesizer.GetOutputFlags(), 0);
}

TEST(SmsSynthesizer, WithoutASlotTheSynthesizerOwnsTheFileSound)
{
    TempDir dir;
    auto params = MakeParams(CSmsSynthesizer::kSoundOutput, dir.file("own.wav"));
    // With a name but no slot there is nobody to hand the sound to, so the synthesizer keeps it.
    // With a slot, OwnsOutputSound is false.
    CSmsSynthesizer synthesizer(params.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(synthesizer.OwnsOutputSound());
    ASSERT_NE(synthesizer.GetOutputSound(), nullptr);
    EXPECT_EQ(synthesizer.GetOutputSound()->GetFileName(), dir.file("own.wav"));
}

TEST(SmsSynthesizer, ASoundAlreadyInTheSlotIsNeitherReplacedNorDeleted)
{
    auto params = MakeParams(CSmsSynthesizer::kSoundOutput);
    auto mine = std::make_unique<CSound>(nullptr);
    // The raw pointer is kept so that the slot can be compared with the very object put there, not
    // just tested for being non-null.
    CSound* kept = mine.get();
    {
        CSmsSynthesizer synthesizer(params.get(), nullptr, &mine, nullptr, nullptr, nullptr);
        // An occupied slot counts as an output that could not be set up: the flag goes, and the
        // synthesizer does not write into the caller's sound.
        EXPECT_EQ(synthesizer.GetOutputFlags(), 0);
        EXPECT_EQ(synthesizer.GetOutputSound(), nullptr);
    }
    EXPECT_EQ(mine.get(), kept);
    EXPECT_EQ(mine->GetSampleCount(), 0);  // still alive and untouched
}

TEST(SmsSynthesizer, RealTimeOutputOpensAWriterOfThirtySixHopBlocks)
{
    NullSound devices;
    auto params = MakeParams(CSmsSynthesizer::kRealTimeOutput);
    CSmsSynthesizer synthesizer(params.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(synthesizer.GetWaveOutWriter(), nullptr);
    // 36 blocks of 256 samples are 9216 samples, about 0.42 s at 22050 Hz.
    EXPECT_EQ(synthesizer.GetWaveOutWriter()->GetBlockCount(), 36);
    EXPECT_EQ(synthesizer.GetWaveOutWriter()->GetBlockLength(), 256);
    EXPECT_TRUE(synthesizer.GetWaveOutWriter()->IsPrerollPending());
    EXPECT_TRUE(synthesizer.GetWaveOutWriter()->IsOpen());
    EXPECT_TRUE(synthesizer.IsRealTimeOpen());
}

TEST(SmsSynthesizer, ARefusedDeviceLeavesTheRealTimeOutputHarmless)
{
    platform::setSoundOutFactory([] { return std::make_unique<FailingSoundOut>(); });
    auto params = MakeParams(CSmsSynthesizer::kRealTimeOutput);
    {
        CSmsSynthesizer synthesizer(params.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
        // Unlike a file that cannot be opened, a refused device leaves the flag set and
        // IsRealTimeOpen true. Only the writer's own IsOpen tells that no device is behind it.
        EXPECT_EQ(synthesizer.GetOutputFlags(), CSmsSynthesizer::kRealTimeOutput);
        EXPECT_TRUE(synthesizer.IsRealTimeOpen());
        ASSERT_NE(synthesizer.GetWaveOutWriter(), nullptr);
        EXPECT_FALSE(synthesizer.GetWaveOutWriter()->IsOpen());
        std::vector<short> block(256, 1);
        // Write still takes a block of one hop and returns 1 with no device open, so a caller can
        // go on writing.
        EXPECT_EQ(synthesizer.GetWaveOutWriter()->Write(block.data()), 1);
    }
    platform::setSoundOutFactory(nullptr);
}

TEST(SmsSynthesizer, TrackOutputAppendsAGenericWithOneTrackOfOneRegion)
{
    auto params = MakeParams(CSmsSynthesizer::kTrackOutput);
    CSmsFile sms;
    // A generic that is there beforehand shows that the output is appended: the new one must be at
    // index 1, not 0.
    sms.AddNewGeneric(-1);
    CSmsSynthesizer synthesizer(params.get(), &sms, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(synthesizer.GetOutputFlags(), CSmsSynthesizer::kTrackOutput);
    ASSERT_EQ(sms.GetGenericCount(), 2);
    EXPECT_EQ(sms.GetGeneric(1)->GetLayoutCode(), 1);
    CSmsTrack* track = sms.GetTrack(1, 0);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track, synthesizer.GetOutputTrack());
    EXPECT_FLOAT_EQ(track->GetNyquistFrequency(), 11025.0f);
    EXPECT_DOUBLE_EQ(track->GetFramePeriod(), 256.0 / 22050.0);
    EXPECT_EQ(track->GetRegionCount(), 1);

    // The same set without an SMS file loses its track flag, so the file decides and not the
    // parameters.
    CSmsSynthesizer withoutFile(params.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(withoutFile.GetOutputFlags(), 0);
}

TEST(SmsSynthesizer, RandomPhaseOffsetsSpanThePhaseDeviation)
{
    auto params = MakeParams(0);
    params->SetParameter(PhaseAlignRandomDeviation, 0.5f, CEnvelope::kWholeEnvelope);
    CSmsSynthesizer synthesizer(params.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
    const CEnvelope& offsets = synthesizer.GetRandomPhaseOffsets();
    ASSERT_EQ(offsets.GetCount(), 81);  // 80 points from 0 on, and the end point
    // The first draw of the runtime generator seeded with 1 is 41.
    EXPECT_NEAR(offsets.GetValueAt(0), (41 - 16383.5) / 16383.5 * 0.5, 1e-6);
    for (int i = 0; i < offsets.GetCount(); ++i)
        EXPECT_LE(std::fabs(offsets.GetValueAt(i)), 0.5f);
    double x;
    // Index 79 is the last of the 80 evenly spaced points, at 79 x 0.0125 = 0.9875. The end point
    // follows it at index 80.
    offsets.GetPoint(79, &x, nullptr);
    EXPECT_NEAR(x, 79 * 0.0125, 1e-12);
}

TEST(SmsSynthesizer, VoiceEffectModeLoadsPresetsAndLeavesMissingOnesEmpty)
{
    TempDir dir;
    // The temporary folder becomes the only place to look, so growl.sms, saved below, is the one
    // preset that can be found.
    SetPresetFolders({dir.path().string()});
    {
        auto track = testsupport::MakeSmallTrack({0.05}, 0.01, 3);
        CSmsFile file;
        ASSERT_EQ(file.SaveTrack(dir.file("growl.sms").c_str(), track.get(), 0x0FFFFFFF, 0, nullptr), 0);
    }
    auto params = MakeParams(0);
    params->SetParameter(SPPSynthesis, 1.0f, 0.0);
    CSmsSynthesizer synthesizer(params.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
    // The folders are cleared as soon as the synthesizer exists. The growl region is still there
    // afterwards, so presets are loaded during construction, and later changes to the folders do
    // not affect them.
    SetPresetFolders({});
    ASSERT_NE(synthesizer.GetVoiceEffects(), nullptr);
    EXPECT_NE(synthesizer.GetPresets().growl.region, nullptr);
    EXPECT_EQ(synthesizer.GetPresets().loudness.region, nullptr);
    EXPECT_FALSE(synthesizer.GetPresets().whisper);
    // With no folders set, the name comes back unchanged.
    EXPECT_STREQ(CSmsSynthesizer::FindDataFile("growl.sms"), "growl.sms");

    auto plain = MakeParams(0);
    CSmsSynthesizer without(plain.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(without.GetVoiceEffects(), nullptr);
}

namespace {

// Writes one letter per call, so a single string comparison checks both the number of calls and
// their order. H is a highlighted icon and a dash a plain one.
struct RecordingDisplay : SynthesisDisplay {
    std::string calls;
    void BeginClientDrawing() override { calls += "B"; }
    void DrawCaptionIcon(bool highlight) override { calls += highlight ? "H" : "-"; }
    void EndClientDrawing() override { calls += "E"; }
};

} // namespace

TEST(SmsSynthesizer, CaptionIconBlinksEveryThreeFramesWhilePlaying)
{
    auto params = MakeParams(0);
    CSmsSynthesizer synthesizer(params.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(synthesizer.StepDisplay(), 1);  // no window: only counts
    RecordingDisplay display;
    synthesizer.SetDisplay(&display);
    synthesizer.BeginDisplay();
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(synthesizer.StepDisplay(), 1);
    synthesizer.SetPlayState(CSmsSynthesizer::kStopped);
    EXPECT_EQ(synthesizer.StepDisplay(), 0);
    synthesizer.EndDisplay();
    EXPECT_EQ(display.calls, "B---HHH---E");
    // One step before the display was attached and seven while playing make 8. The step after
    // stopping returns 0 and is not counted.
    EXPECT_EQ(synthesizer.GetFramesPlayed(), 8);
}

namespace {

// A synthesiser at 22050 Hz (hop 256, the given Overlap), a spectrum of its FFT size, one frame at
// 0.5 s and one previous frame.
struct SpectrumRig {
    SpectrumRig(int sines, int residualSize, float pitch, float overlap = 50.0f)
        : params(MakeParams(0)), frame(testsupport::MakeSmsFrame(0.5, pitch, sines, residualSize))
    {
        // Overlap has to be in the set before the synthesizer is built from it.
        params->SetParameter(Overlap, overlap, 0.0);
        synthesizer = std::make_unique<CSmsSynthesizer>(params.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
        // Starts at zero, so any value other than zero was put there by Add.
        spectrum.assign(synthesizer->GetSpectralProcessor().GetFftSize(), 0.0f);
        frames[0] = frame.get();
    }
    // The spectrum is not cleared between calls, so one check after several calls covers them all.
    // A false flag passes a null array, not an array holding a null frame.
    int Add(int parts, int count, bool withFrames = true, bool withPrevious = true)
    {
        return synthesizer->AddFramesToSpectrum(parts, spectrum.data(), 22050, 22050, 0, 256, count,
                                                withFrames ? frames : nullptr, withPrevious ? previousFrames : nullptr,
                                                0, 0.0f);
    }
    bool AnyNonZero(size_t from, size_t to) const
    {
        return std::any_of(spectrum.begin() + from, spectrum.begin() + to, [](float v) { return v != 0.0f; });
    }

    // Declared before the synthesizer, which was given its raw pointer, so that the set is
    // destroyed after it.
    std::unique_ptr<CSynthesisParams> params;
    std::unique_ptr<CSmsSynthesizer> synthesizer;
    std::vector<float> spectrum;
    std::unique_ptr<CSmsFrame> frame;
    CSmsFrame* frames[1] = {nullptr};
    CSmsFrame previous;
    // Points into the rig itself, so a rig must stay where it was built.
    CSmsFrame* previousFrames[1] = {&previous};
};

} // namespace

TEST(SmsSynthesizer, AddFramesToSpectrumAddsNothingWithoutFramesOrPreviousFrames)
{
    SpectrumRig rig(4, 65, 441.0f);
    // Three ways of having nothing to add: a count of zero, no frames, and no previous frames.
    // Each returns 0, and the previous frame keeps its time of 0, so nothing is handed on either.
    EXPECT_EQ(rig.Add(3, 0), 0);
    EXPECT_EQ(rig.Add(3, 1, /*withFrames=*/false), 0);
    EXPECT_EQ(rig.Add(1, 1, true, /*withPrevious=*/false), 0);
    EXPECT_FALSE(rig.AnyNonZero(0, rig.spectrum.size()));
    EXPECT_DOUBLE_EQ(rig.previous.GetTime(), 0.0);
}

TEST(SmsSynthesizer, AFrameWithOnlyAResidualAddsItAndHandsOnItsTime)
{
    SpectrumRig rig(0, 65, 441.0f);
    rig.Add(3, 1);
    EXPECT_TRUE(rig.AnyNonZero(0, rig.spectrum.size()));
    // The previous frame started at time 0 and now has the 0.5 s of the frame just added, even
    // though there were no sinusoids to carry over.
    EXPECT_DOUBLE_EQ(rig.previous.GetTime(), 0.5);
}

TEST(SmsSynthesizer, WithoutOverlapOnlyAQuarterOfTheFftSizeInBinsIsSynthesised)
{
    for (float overlap : {0.0f, 50.0f}) {
        SpectrumRig rig(4, 0, 2000.0f, overlap); // partials up to 8 kHz
        rig.Add(1, 1);
        // The spectrum has as many floats as the FFT size, two to a bin, so its first half ends at
        // a quarter of the FFT size in bins. At 22050 Hz that is 5512.5 Hz: the partials at 2000
        // and 4000 Hz lie below it, those at 6000 and 8000 Hz above.
        const size_t half = rig.spectrum.size() / 2;
        EXPECT_EQ(rig.AnyNonZero(half, rig.spectrum.size()), overlap != 0.0f) << "Overlap " << overlap;
        // Without this check, a synthesizer that added nothing at all would pass the case with no
        // overlap.
        EXPECT_TRUE(rig.AnyNonZero(0, half));
    }
}
