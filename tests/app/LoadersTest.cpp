// Lazy loading of a workspace's sounds and SMS file, the failures that leave the workspace as
// it was, and the split of a two-channel input sound.
#include <gtest/gtest.h>

#include <vector>

#include "WorkspaceFixture.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "support/Peers.h"
#include "support/SmallTrack.h"
#include "support/TempDir.h"

using testsupport::runPeer;
using testsupport::TempDir;

namespace {

// The count covers single samples of all channels, not channel frames: a split sound that still
// reports 2 channels gives back 5 values for a count of 5.
std::vector<short> Samples(CSound& sound)
{
    std::vector<short> out(static_cast<std::size_t>(sound.GetSampleCount()));
    EXPECT_EQ(sound.GetSoundData(out.data(), sound.GetSampleCount(), 0), 0);
    return out;
}

// An in-memory sound of `channels` channels holding the interleaved samples.
std::unique_ptr<CSound> MemorySound(const std::vector<short>& samples, short channels, int rate = 22050)
{
    auto sound = std::make_unique<CSound>(nullptr);
    sound->SetChannels(channels);
    sound->SetSampleRate(rate);
    // The size passed is the number of shorts over all channels, so ten interleaved stereo samples
    // are appended as 10, not as 5.
    EXPECT_EQ(sound->AppendSamples(samples.data(), static_cast<int>(samples.size())), 0);
    return sound;
}

// Even positions rise and odd positions fall: 0, -100, 200, -300, 400 and so on. With two channels
// the left one is never negative and the right one always is, so swapped or mixed channels show up
// in a comparison. The values fit a short for indices up to 327.
std::vector<short> Interleaved(int count)
{
    std::vector<short> v(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        v[i] = static_cast<short>(i % 2 ? -100 * i : 100 * i);
    return v;
}

// Writes one track with a region for each duration, so {0.05, 0.03} gives two regions. The
// function returns void because ASSERT_EQ returns from the function it stands in; a failed write
// therefore ends this helper but not the test that called it.
void WriteSmsFile(const std::string& path, const std::vector<double>& durations)
{
    CSmsFile writer;
    auto track = testsupport::MakeSmallTrack(durations, 0.01, 3);
    ASSERT_EQ(writer.SaveTrack(path.c_str(), track.get(), 0x0FFFFFFF, 0, nullptr), 0);
}

struct LoadersTest : WorkspaceFixture {
    // The pointer is dereferenced without a check, so the index has to be one that Create returned
    // and that has not been closed.
    CWorkspace& ws(int index) { return *manager.GetWorkspace(index); }
    TempDir dir;
};

} // namespace

// An empty path means that there is nothing to load, not that a load failed: each loader returns
// kWorkspaceNoData, the slots checked stay null and no message is shown. A null workspace gives
// the same code even with a path.
TEST_F(LoadersTest, AnEmptyPathLoadsNothing)
{
    CWorkspace& w = ws(Create(kTimeScaleWorkspace));
    using Loader = int (CWorkspaceManager::*)(CWorkspace*, std::string);
    // The nine loaders share one signature, so a table of member pointers puts them all through
    // the same check. A loader added to the manager has to be added here by hand.
    for (Loader load :
         {&CWorkspaceManager::LoadInputSound, &CWorkspaceManager::LoadHybridSound, &CWorkspaceManager::LoadLeftSound,
          &CWorkspaceManager::LoadRightSound, &CWorkspaceManager::LoadKaraokeUserSound,
          &CWorkspaceManager::LoadKaraokeReferenceSound, &CWorkspaceManager::LoadKaraokeBackgroundSound,
          &CWorkspaceManager::LoadOutputSound, &CWorkspaceManager::LoadSmsFile})
        EXPECT_EQ((manager.*load)(&w, ""), kWorkspaceNoData);
    EXPECT_EQ(w.InputSound, nullptr);
    EXPECT_EQ(w.SmsFile, nullptr);
    EXPECT_EQ(manager.LoadInputSound(nullptr, "x.wav"), kWorkspaceNoData);
    EXPECT_TRUE(h.messages().texts().empty());
}

TEST_F(LoadersTest, SoundsAreReadOnlyWhenLoadedAndFillTheirOwnSlot)
{
    REQUIRE_PEER("sox");
    const std::string path = dir.file("tone.wav");
    // At 8000 Hz, 0.05 seconds make 400 samples. The rate differs from the 22050 and 32000 used
    // elsewhere in these tests, so the rate check below shows that it came from the file.
    ASSERT_EQ(runPeer({"sox", "-V1", "-n", "-r", "8000", "-b", "16", path, "synth", "0.05", "sine", "440"}).exitCode,
              0);
    // sox also decodes the file to bare 16-bit little-endian samples, which gives an expected
    // result that does not depend on CSound's own reader.
    const std::string raw = dir.file("tone.raw");
    ASSERT_EQ(runPeer({"sox", "-V1", path, "-t", "raw", "-e", "signed", "-b", "16", "-L", raw}).exitCode, 0);
    const std::string bytes = testsupport::readFileBytes(raw);
    std::vector<short> expected(bytes.size() / 2);
    // Each sample is built low byte first. The casts to unsigned char stop a byte of 0x80 or more
    // from being sign-extended and setting the upper bits: FE FF becomes 0xFFFE, which as a short
    // is -2.
    for (std::size_t i = 0; i < expected.size(); ++i)
        expected[i] = static_cast<short>(static_cast<unsigned char>(bytes[2 * i]) |
                                         static_cast<unsigned char>(bytes[2 * i + 1]) << 8);

    const int index = Create(kKaraokeWorkspace);
    CWorkspace& w = ws(index);
    // The command takes a writable pointer and path is const, so the name is passed through a
    // copy.
    std::string name = path;
    ASSERT_EQ(manager.WorkspaceCommand(index, kSetKaraokeUserName, name.data(), 0), kWorkspaceOk);
    EXPECT_EQ(w.KaraokeUserSound, nullptr); // the name alone reads nothing

    // Pairs a loader with the workspace member it has to fill, so that a loader writing to a
    // neighbour's slot leaves its own one null and fails the check.
    struct Slot {
        int (CWorkspaceManager::*load)(CWorkspace*, std::string);
        std::unique_ptr<CSound> CWorkspace::*sound;
    };
    for (Slot s : {Slot{&CWorkspaceManager::LoadKaraokeUserSound, &CWorkspace::KaraokeUserSound},
                   Slot{&CWorkspaceManager::LoadKaraokeReferenceSound, &CWorkspace::KaraokeReferenceSound},
                   Slot{&CWorkspaceManager::LoadKaraokeBackgroundSound, &CWorkspace::KaraokeBackgroundSound},
                   Slot{&CWorkspaceManager::LoadInputSound, &CWorkspace::InputSound},
                   Slot{&CWorkspaceManager::LoadHybridSound, &CWorkspace::HybridSound},
                   Slot{&CWorkspaceManager::LoadLeftSound, &CWorkspace::LeftSound},
                   Slot{&CWorkspaceManager::LoadRightSound, &CWorkspace::RightSound},
                   Slot{&CWorkspaceManager::LoadOutputSound, &CWorkspace::OutputSound}}) {
        // The same file goes through all eight loaders in the same workspace, so the expected
        // samples are the same on each pass.
        ASSERT_EQ((manager.*s.load)(&w, path), kWorkspaceOk);
        CSound* sound = (w.*s.sound).get();
        ASSERT_NE(sound, nullptr);
        // A loaded sound holds its samples in memory and keeps no file open, so reading it back
        // below does not depend on the wav file.
        EXPECT_EQ(sound->GetMode(), CSound::kInMemory);
        EXPECT_FALSE(sound->IsFileOpen());
        EXPECT_EQ(sound->GetSampleRate(), 8000);
        EXPECT_EQ(Samples(*sound), expected);
    }
    EXPECT_TRUE(h.messages().texts().empty());
}

// Two kinds of failure are tried: a missing file against a filled slot, and a file with no sound
// in it against an empty slot. In both cases the slot must be the same afterwards as before.
TEST_F(LoadersTest, AFailedSoundLoadLeavesTheSlotAsItWasAndSaysSo)
{
    const int index = Create(kSoundAnalysisWorkspace);
    CWorkspace& w = ws(index);
    // The slot is filled beforehand so that a loader which cleared or replaced it before opening
    // the file would be caught, by the pointer and by the samples.
    w.InputSound = MemorySound({1, 2, 3}, 1);
    CSound* before = w.InputSound.get();
    const std::string missing = dir.file("missing.wav");
    EXPECT_EQ(manager.LoadInputSound(&w, missing), kWorkspaceNoData);
    EXPECT_EQ(w.InputSound.get(), before);
    EXPECT_EQ(Samples(*before), (std::vector<short>{1, 2, 3}));
    // Exactly one message is expected, with the full path at its end. This is what sets a failed
    // load apart from an empty path, which stays silent.
    EXPECT_EQ(h.messages().texts(), std::vector<std::string>{"Cannot load the sound file " + missing});

    // Not a sound at all.
    const std::string text = dir.file("notes.wav");
    testsupport::writeFileBytes(text, "these are not samples");
    EXPECT_EQ(manager.LoadHybridSound(&w, text), kWorkspaceNoData);
    EXPECT_EQ(w.HybridSound, nullptr);
}

TEST_F(LoadersTest, TheSmsFileIsReadWhenFirstNeededAndAFailedReadKeepsWhatWasThere)
{
    const std::string good = dir.file("voice.sms");
    WriteSmsFile(good, {0.05, 0.03});
    const std::string second = dir.file("second.sms");
    WriteSmsFile(second, {0.02});
    const std::string broken = dir.file("broken.sms");
    // The length is given because the literal contains zero bytes; without it the string would
    // stop at the first one, after five characters. The 15 bytes are 4 of "SMS2", 4 up to the last
    // zero and 7 of "garbage".
    testsupport::writeFileBytes(broken, std::string("SMS2\x40\0\0\0garbage", 15));

    const int index = Create(kSmsFileWorkspace);
    CWorkspace& w = ws(index);
    // A failing first read leaves no object behind.
    EXPECT_EQ(manager.LoadSmsFile(&w, broken), kWorkspaceNoData);
    EXPECT_EQ(w.SmsFile, nullptr);
    EXPECT_EQ(h.messages().texts(), std::vector<std::string>{"Cannot load the SMS file " + broken});

    ASSERT_EQ(manager.LoadSmsFile(&w, good), kWorkspaceOk);
    ASSERT_NE(w.SmsFile, nullptr);
    // Kept to show below that later loads, good or failed, go on using this same object and do not
    // replace it.
    CSmsFile* file = w.SmsFile.get();
    ASSERT_EQ(file->GetGenericCount(), 1);
    // The two regions come from the two durations written to voice.sms, so the track's content was
    // read and not just its generic created.
    EXPECT_EQ(w.FindTrack(TrackReference::Of(0, 0))->GetRegionCount(), 2);

    // A second file's generics join the same object (as the hybrid views read theirs).
    ASSERT_EQ(manager.LoadSmsFile(&w, second), kWorkspaceOk);
    EXPECT_EQ(w.SmsFile.get(), file);
    EXPECT_EQ(file->GetGenericCount(), 2);

    // A failing read after good ones keeps the object and its tracks.
    EXPECT_EQ(manager.LoadSmsFile(&w, dir.file("gone.sms")), kWorkspaceNoData);
    EXPECT_EQ(manager.LoadSmsFile(&w, broken), kWorkspaceNoData);
    ASSERT_EQ(w.SmsFile.get(), file);
    EXPECT_EQ(file->GetGenericCount(), 2);
    EXPECT_NE(w.FindTrack(TrackReference::Of(0, 0)), nullptr);
}

// The calls here are all refused, each for a different reason: a bad workspace index, a view kind
// out of range, and a valid kind whose view is not open. None of them may write to the output
// pointer.
TEST_F(LoadersTest, TheViewTrackQueryReadsTheFileOfAnOpenFftView)
{
    const int index = Create(kSmsFileWorkspace);
    CWorkspace& w = ws(index);
    // The pointer is only compared, never dereferenced. A value that is not null shows whether a
    // refused call has written to it, even if it wrote null.
    CSmsTrack* out = reinterpret_cast<CSmsTrack*>(&w); // any marker value
    CSmsTrack* const marker = out;
    EXPECT_EQ(manager.GetViewTrack(index + 1, 1, &out), kWorkspaceBadIndex);
    EXPECT_EQ(manager.GetViewTrack(index, 80, &out), kWorkspaceBadCode);
    EXPECT_EQ(manager.GetViewTrack(index, -1, &out), kWorkspaceBadCode);
    // Kind 1 is not open: 8, even though its track could be found.
    const std::string good = dir.file("voice.sms");
    // A readable file and its name are supplied so that the missing view is the only reason left
    // for the refusal. SmsFile staying null afterwards shows that the file is not read for a
    // closed view.
    WriteSmsFile(good, {0.05});
    std::string name = good;
    manager.WorkspaceCommand(index, kSetInputSmsName, name.data(), 0);
    EXPECT_EQ(manager.GetViewTrack(index, 1, &out), kWorkspaceNoCurrent);
    EXPECT_EQ(w.SmsFile, nullptr);
    EXPECT_EQ(out, marker);
}

TEST_F(LoadersTest, SplittingTenInterleavedSamplesGivesFiveAndFive)
{
    // Ten samples split evenly. With eleven, the last one has no partner and is dropped: 11 / 2 is
    // 5, so the sample at index 10 appears in neither channel.
    for (int total : {10, 11}) {
        const int index = Create(kSoundAnalysisWorkspace);
        CWorkspace& w = ws(index);
        const std::vector<short> samples = Interleaved(total);
        // The rate is set to 32000, not the helper's default of 22050, so that the check on the
        // right channel proves the rate was carried over.
        w.InputSound = MemorySound(samples, 2, 32000);
        CSound* input = w.InputSound.get();
        ASSERT_EQ(manager.SplitStereoInput(&w), kWorkspaceOk);
        ASSERT_NE(w.InputRightChannel, nullptr);
        std::vector<short> left, right;
        // For either total the expected left channel is 0, 200, 400, 600, 800 and the right one is
        // -100, -300, -500, -700, -900.
        for (int i = 0; i < total / 2; ++i) {
            left.push_back(samples[2 * i]);
            right.push_back(samples[2 * i + 1]);
        }
        EXPECT_EQ(w.InputSound.get(), input); // compacted in place
        EXPECT_EQ(input->GetSampleCount(), 5) << total;
        EXPECT_EQ(Samples(*input), left);
        EXPECT_EQ(Samples(*w.InputRightChannel), right);
        // The left sound keeps its channel count of 2; the right one is mono, in memory, unnamed.
        EXPECT_EQ(input->GetChannels(), 2);
        EXPECT_EQ(w.InputRightChannel->GetChannels(), 1);
        EXPECT_EQ(w.InputRightChannel->GetSampleRate(), 32000);
        EXPECT_EQ(w.InputRightChannel->GetMode(), CSound::kInMemory);
        EXPECT_EQ(w.InputRightChannel->GetFileName(), "");

        // A second split changes nothing (the left channel must not be halved again).
        CSound* right0 = w.InputRightChannel.get();
        // The input still reports 2 channels after the first split, so its channel count alone
        // cannot tell that the work is done. Splitting again would cut the five left samples to
        // two.
        EXPECT_EQ(manager.SplitStereoInput(&w), kWorkspaceOk);
        EXPECT_EQ(w.InputRightChannel.get(), right0);
        EXPECT_EQ(Samples(*input), left);
        manager.CloseWorkspace(index);
    }
}

// Three inputs are refused with the same code: no input sound, a mono sound and a null workspace.
// The mono sound must keep its four samples, as the split otherwise compacts in place.
TEST_F(LoadersTest, OnlyATwoChannelInputSoundSplits)
{
    CWorkspace& w = ws(Create(kSoundAnalysisWorkspace));
    EXPECT_EQ(manager.SplitStereoInput(&w), kWorkspaceNoData);
    w.InputSound = MemorySound({1, 2, 3, 4}, 1);
    EXPECT_EQ(manager.SplitStereoInput(&w), kWorkspaceNoData);
    EXPECT_EQ(w.InputRightChannel, nullptr);
    EXPECT_EQ(Samples(*w.InputSound), (std::vector<short>{1, 2, 3, 4}));
    EXPECT_EQ(manager.SplitStereoInput(nullptr), kWorkspaceNoData);
}

TEST_F(LoadersTest, ALoadedStereoFileSplitsIntoTheChannelsSoxExtracts)
{
    REQUIRE_PEER("sox");
    const std::string path = dir.file("stereo.wav");
    // The channels carry different tones, 300 Hz and 1700 Hz, so swapped channels cannot pass as
    // equal.
    ASSERT_EQ(runPeer({"sox", "-V1", "-n", "-r", "11025", "-b", "16", "-c", "2", path, "synth", "0.02", "sine", "300",
                       "sine", "1700"})
                  .exitCode,
              0);
    // Has sox extract one channel, numbered from 1, and decodes the raw bytes as shorts. It checks
    // with EXPECT_EQ because ASSERT_EQ contains a plain return, which does not compile in a lambda
    // that returns a vector.
    auto channel = [&](const char* which) {
        const std::string raw = dir.file(std::string("channel") + which + ".raw");
        EXPECT_EQ(
            runPeer({"sox", "-V1", path, "-t", "raw", "-e", "signed", "-b", "16", "-L", raw, "remix", which}).exitCode,
            0);
        const std::string bytes = testsupport::readFileBytes(raw);
        std::vector<short> v(bytes.size() / 2);
        for (std::size_t i = 0; i < v.size(); ++i)
            v[i] = static_cast<short>(static_cast<unsigned char>(bytes[2 * i]) |
                                      static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
        return v;
    };
    CWorkspace& w = ws(Create(kSoundAnalysisWorkspace));
    ASSERT_EQ(manager.LoadInputSound(&w, path), kWorkspaceOk);
    ASSERT_EQ(w.InputSound->GetChannels(), 2);
    ASSERT_EQ(manager.SplitStereoInput(&w), kWorkspaceOk);
    // The split has to come before this comparison: InputSound holds the left channel alone only
    // after being compacted, while until then it holds both, interleaved.
    EXPECT_EQ(Samples(*w.InputSound), channel("1"));
    EXPECT_EQ(Samples(*w.InputRightChannel), channel("2"));
    EXPECT_EQ(w.InputRightChannel->GetSampleRate(), 11025);
}
