/*
 * Checks how voice presets are found, read and reshaped, and the tables and curves built for the
 * voice effects. Files are written into temporary folders, the folder list is pointed at them, and
 * VoicePresets::Load picks up what is there, leaving absent presets empty. The folder list is
 * shared by the whole process, so tests that set it must also clear it. The last two tests need no
 * files: they check the micro-variation tables and what VoiceEffectState::Build sets up.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numeric>

#include "core/ChunkFile.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "support/SmallTrack.h"
#include "support/TempDir.h"
#include "synthesis/PitchMicroVariation.h"
#include "synthesis/PresetFolders.h"
#include "synthesis/VoiceEffectState.h"
#include "synthesis/VoicePresets.h"

namespace fs = std::filesystem;
using testsupport::TempDir;

namespace {

// Creates the parent folders first, so callers can name subfolders such as choir directly. The
// chunk stays with the caller. A failed ASSERT leaves only this helper, and the calling test runs
// on.
void WriteChunk(const std::string& path, CChunk* chunk)
{
    fs::create_directories(fs::path(path).parent_path());
    std::unique_ptr<CChunkFile> file = CChunkFile::OpenFile(path, "wb");
    ASSERT_TRUE(file);
    ASSERT_EQ(chunk->Write(file.get()), 0);
    ASSERT_EQ(file->Close(), 0);
}

// An SMS file of one track with regions of 0.05 s and 0.1 s (frames every 10 ms, 3 partials).
void WriteSms(const std::string& path)
{
    fs::create_directories(fs::path(path).parent_path());
    auto track = testsupport::MakeSmallTrack({0.05, 0.1}, 0.01, 3);
    CSmsFile file;
    ASSERT_EQ(file.SaveTrack(path.c_str(), track.get(), 0x0FFFFFFF, 0, nullptr), 0);
}

// A straight line over x from 0 to 1, so expected values can be worked out by hand: from -10 to
// -60, x = 0.5 reads -35.
std::unique_ptr<CEnvelope> Ramp(float from, float to)
{
    auto envelope = std::make_unique<CEnvelope>();
    envelope->Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, -200.0f,
                        200.0f, 0.0f, 1, 0, 0);
    envelope->AddPoint(0.0, from);
    envelope->AddPoint(1.0, to);
    return envelope;
}

// Clears the shared folder list even when a failed ASSERT leaves the test early. Declared after
// the TempDir, it is destroyed first, so the list never points at deleted folders.
struct FolderScope {
    ~FolderScope() { SetPresetFolders({}); }
};

} // namespace

TEST(PresetFolders, SearchInOrderAndFallBackToTheLastFolder)
{
    TempDir dir;
    FolderScope scope;
    const std::string a = dir.file("a"), b = dir.file("b"), c = dir.file("c");
    for (const std::string& folder : {a, b, c})
        fs::create_directories(folder);
    testsupport::writeFileBytes(fs::path(b) / "growl.sms", "x");
    testsupport::writeFileBytes(fs::path(c) / "growl.sms", "x");
    fs::create_directories(fs::path(c) / "choir");
    testsupport::writeFileBytes(fs::path(c) / "choir" / "E4Amx94.env", "x");
    SetPresetFolders({a, b, c});
    // Folders b and c both hold the file, and the earlier one wins.
    EXPECT_EQ(FindPresetFile("growl.sms"), b + "/growl.sms");
    EXPECT_EQ(FindPresetFile("choir\\E4Amx94.env"), c + "/choir/E4Amx94.env");
    // A name found nowhere still gives a path, in the last folder, so a returned path does not
    // prove that the file exists.
    EXPECT_EQ(FindPresetFile("missing.sms"), c + "/missing.sms");
    // No search here: the path is in the first folder, although the file is not there.
    EXPECT_EQ(FixedPresetFile("BanuDrummel_a.sms"), a + "/BanuDrummel_a.sms");
    SetPresetFolders({});
    // With no folders set, the name comes back unchanged.
    EXPECT_EQ(FindPresetFile("growl.sms"), "growl.sms");
    // Empty pieces between or after the semicolons are skipped, so this gives two folders, not
    // four.
    SetPresetFoldersFromSetting(a + ";;" + b + ";");
    EXPECT_EQ(GetPresetFolders(), (std::vector<std::string>{a, b}));
}

TEST(VoicePresets, LoadTheRegionsFramesAndEnvelopesThatArePresent)
{
    TempDir dir;
    FolderScope scope;
    const std::string first = dir.file("first"), second = dir.file("second");
    fs::create_directories(first);
    WriteSms(second + "/HLNLoudness.sms");
    WriteSms(second + "/growl.sms");
    // Placed in the first folder, which is where FixedPresetFile points. The other presets are in
    // the second, so finding them takes a search past the first.
    WriteSms(first + "/BanuDrummel_a.sms");
    WriteSms(second + "/banu_hoarse_172.sms");
    auto whisper = testsupport::MakeSmsFrame(0.0, 150.0f, 4);
    WriteChunk(second + "/whisper_new_44_frame.sms", whisper.get());
    auto reference = testsupport::MakeSmsFrame(0.0, 220.5f, 4);  // partials at 220.5 Hz steps, phases k / 10
    WriteChunk(second + "/PhaseAlignment.sms", reference.get());
    auto shape = Ramp(-10.0f, -60.0f);
    WriteChunk(second + "/choir/E4Amx94.env", shape.get());
    WriteChunk(second + "/BreathinessEnv.env", shape.get());
    SetPresetFolders({first, second});

    VoicePresets presets;
    presets.Load(/*withChoir=*/true);
    ASSERT_NE(presets.loudness.region, nullptr);
    // WriteSms gives its two regions different lengths so that the duration tells which one was
    // loaded.
    EXPECT_NEAR(presets.loudness.region->GetDuration(), 0.1, 1e-9);  // the second region
    ASSERT_NE(presets.growl.region, nullptr);
    EXPECT_NEAR(presets.growl.region->GetDuration(), 0.05, 1e-9);
    ASSERT_NE(presets.voiceSample.region, nullptr);
    // These limits do not depend on the loaded region, which here lasts no more than 0.1 s.
    EXPECT_EQ(presets.voiceSampleFirst, 45);
    EXPECT_EQ(presets.voiceSampleLast, 152);
    ASSERT_NE(presets.hoarse, nullptr);
    EXPECT_EQ(presets.hoarse->GetRegionCount(), 2);
    ASSERT_TRUE(presets.whisper);
    EXPECT_FLOAT_EQ(presets.whisper->GetPitch(), 150.0f);
    ASSERT_TRUE(presets.breathinessShape);
    EXPECT_FLOAT_EQ(presets.breathinessShape->GetValue(0.5), -35.0f);
    // Missing presets stay empty.
    EXPECT_EQ(presets.breathiness.region, nullptr);
    EXPECT_EQ(presets.choir[1].sms.region, nullptr);
    EXPECT_FALSE(presets.choir2EnvelopeRead);

    // Phase reference: one point per partial at f / 22050, ends from their neighbours.
    ASSERT_TRUE(presets.phaseAlignment);
    const CEnvelope& phases = *presets.phaseAlignment;
    // Four partials plus one point at each end. Point 0 is the lower end, so partial k is at point
    // k + 1.
    ASSERT_EQ(phases.GetCount(), 6);
    const float expected[] = {0.0f, 0.0f, 0.1f, 0.2f, 0.3f, 0.3f};
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(phases.GetValueAt(i), expected[i], 1e-6) << i;
    double x;
    phases.GetPoint(2, &x, nullptr);
    // Point 2 is the second partial, 441 Hz, at x = 0.02.
    EXPECT_NEAR(x, 441.0 / 22050.0, 1e-9);

    // Choir shape read at the harmonics of 162.5 Hz, ends 5 dB below their neighbours.
    ASSERT_TRUE(presets.choir[0].shape);
    const CEnvelope& choir = *presets.choir[0].shape;
    // 22050 / 162.5 is 135.7, cut to 135, so the curve has 137 points with the two ends. The lower
    // end is point 0, which makes a point's index its harmonic number.
    const int harmonics = static_cast<int>(22050.0 / 162.5);
    ASSERT_EQ(choir.GetCount(), harmonics + 2);
    choir.GetPoint(3, &x, nullptr);
    EXPECT_NEAR(x, 3 * 162.5 / 22050.0, 1e-9);
    // The ramp read at 487.5 Hz: x = 0.0221, so about -11.1 dB.
    EXPECT_NEAR(choir.GetValueAt(3), -10.0f - 50.0f * 3 * 162.5f / 22050.0f, 1e-4);
    EXPECT_NEAR(choir.GetValueAt(0), choir.GetValueAt(1) - 5.0f, 1e-5);
    EXPECT_NEAR(choir.GetValueAt(harmonics + 1), choir.GetValueAt(harmonics) - 5.0f, 1e-5);
}

// Three ways a load can fail: a well-formed file holding another kind of chunk, a file that does
// not exist, and broken content. Each gives an empty result and no error to handle, so callers
// must test for null.
TEST(VoicePresets, AFileOfAnotherKindIsNoPreset)
{
    TempDir dir;
    auto envelope = Ramp(0.0f, 1.0f);
    WriteChunk(dir.file("frame.sms"), envelope.get());
    EXPECT_FALSE(VoicePresets::LoadFrame(dir.file("frame.sms")));
    EXPECT_FALSE(VoicePresets::LoadEnvelope(dir.file("nothing.env")));
    testsupport::writeFileBytes(dir.file("bad.sms"), "SMS2garbage");
    EXPECT_EQ(VoicePresets::LoadRegion(dir.file("bad.sms"), 0).region, nullptr);
}

TEST(PitchMicroVariation, TablesHaveTheirSizesRangesAndMeanOne)
{
    struct Case {
        size_t size;
        float minimum, maximum;
    } cases[] = {{1289, 0.98976f, 1.00831f}, {492, 0.92222f, 1.1125f}, {335, 0.98739f, 1.01925f}};
    for (int t = 0; t < 3; ++t) {
        const std::vector<float>& table = PitchMicroVariationTable(t);
        // Must stop the test on failure, because the lines below dereference the minimum and
        // maximum, which an empty table does not have.
        ASSERT_EQ(table.size(), cases[t].size);
        EXPECT_NEAR(*std::min_element(table.begin(), table.end()), cases[t].minimum, 1e-6);
        EXPECT_NEAR(*std::max_element(table.begin(), table.end()), cases[t].maximum, 1e-6);
        // The start value 0.0 makes the sum a double; adding over a thousand floats in single
        // precision could miss the 1e-6 tolerance.
        EXPECT_NEAR(std::accumulate(table.begin(), table.end(), 0.0) / table.size(), 1.0, 1e-6) << t;
    }
}

// The curves take the position within the octave, in twelfths, and return the interval in
// semitones. At 2 / 12 the second degree's third reaches 5 / 12, 3 semitones up; at 5 / 12 the
// fourth reaches the seventh degree at 11 / 12, 6 semitones up.
TEST(VoiceEffectState, IntervalCurvesKeepNotesOnTheMajorScale)
{
    VoiceEffectState state;
    state.Build(/*stereo=*/false, /*choir=*/true);
    // A third above the root is major (4), above the second minor (3); a fourth above the fourth
    // degree is augmented (6).
    EXPECT_FLOAT_EQ(state.diatonicIntervals[4].GetValue(0.0), 4.0f);
    EXPECT_FLOAT_EQ(state.diatonicIntervals[4].GetValue(2.0 / 12), 3.0f);
    EXPECT_FLOAT_EQ(state.diatonicIntervals[5].GetValue(5.0 / 12), 6.0f);
    // The unison curve is 0 everywhere, so a position between two notes is a fair probe.
    EXPECT_FLOAT_EQ(state.diatonicIntervals[0].GetValue(0.7), 0.0f);
    EXPECT_FLOAT_EQ(state.ramp.GetValue(0.33), 0.33f);
    // Built without stereo, so the right channel's buffers stay unallocated and must not be
    // indexed.
    EXPECT_TRUE(state.right.real.empty());
    EXPECT_EQ(state.main.real.size(), 8194u);
    EXPECT_EQ(state.microVariationPositions[3], 966);
    // Both axes are fractions of 22050 Hz: this choir voice maps 2000 Hz to 2400 Hz.
    EXPECT_NEAR(state.choirVoices[1].frequencyMap.GetValue(2000.0 / 22050), 2400.0 / 22050, 1e-6);
    // Phases are stored within one turn: 12 / 10 of a turn wraps to 0.2, about 1.257 rad.
    EXPECT_NEAR(state.choirPhaseTables[2][3], std::fmod(2 * M_PI * 12 / 10.0, 2 * M_PI), 1e-12);
    EXPECT_EQ(kChords[10].count, 4);
}
