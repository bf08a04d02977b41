// The windows' shared save of a synthesised track: a sound file replaces an old one only once it is
// complete.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/Envelope.h"
#include "core/SynthesisParams.h"
#include "support/DiskFull.h"
#include "support/Peers.h"
#include "support/SmallTrack.h"
#include "support/TempDir.h"
#include "synthesis/SynthesisParamIds.h"
#include "views/ViewSupport.h"

namespace {

// Counts the entries directly inside the folder, without descending, so a leftover temporary file
// next to the sound shows up as a second entry.
std::size_t FileCount(const std::filesystem::path& folder)
{
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));
}

} // namespace

TEST(SynthesizeTrackToFile, ReplacesAnOldFileOnlyWithACompleteSound)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("voice.wav");
    testsupport::writeFileBytes(path, "an old recording");
    auto track = testsupport::MakeSmallTrack({0.5}, 0.01, 2, 65);
    using namespace SynthesisParam;
    CSynthesisParams params;
    params.SetParameter(Type, 6.0f, CEnvelope::kWholeEnvelope);
    // The rate is twice the track's Nyquist frequency, and the frame size below is that rate times
    // the frame period, so one synthesis frame spans one frame of the track.
    params.SetParameter(SamplingRate, 2.0f * track->GetNyquistFrequency(), CEnvelope::kWholeEnvelope);
    params.SetParameter(FrameSize, static_cast<float>(2.0 * track->GetNyquistFrequency() * track->GetFramePeriod()),
                        CEnvelope::kWholeEnvelope);
    params.SetString(OutputSoundFile, path.c_str());
    {
        // The inner braces end the full disk before the second save, which uses the same
        // parameters and must succeed.
        testsupport::DiskFull full(2048);
        EXPECT_NE(views::SynthesizeTrackToFile(params, track.get()), 0);
    }
    EXPECT_EQ(testsupport::readFileBytes(path), "an old recording");
    EXPECT_EQ(FileCount(dir.path()), 1u) << "a partial file was left";
    // The parameters must still name the final path after the failure, because the retry below
    // reads its target from them.
    std::string named;
    params.GetString(OutputSoundFile, &named);
    EXPECT_EQ(named, path);

    ASSERT_EQ(views::SynthesizeTrackToFile(params, track.get()), 0);
    EXPECT_EQ(FileCount(dir.path()), 1u);
    EXPECT_GT(testsupport::readFileBytes(path).size(), 4096u);
    // Without soxi a local run skips the header check, while under CI its absence is a failure.
    if (testsupport::havePeer("soxi"))
        EXPECT_EQ(testsupport::runPeer({"soxi", "-s", path}).exitCode, 0);
    else if (testsupport::underCI())
        ADD_FAILURE() << "soxi missing under CI";
}
