/*
 * Checks two exports of a track: a text of pitch ratios between successive frames, and a binary
 * instrument file. Frame builds single frames and Track takes them over, sharing them out evenly
 * among its regions. The binary file is unpacked by a Python script, so its field order and sizes
 * are tested apart from the encoder. The phases and bins expected from it are worked out again in
 * the test from the same inputs.
 */
#include "smsmodel/TrackExports.h"

#include <cmath>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>

#include "FrameBuilders.h"
#include "core/Units.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "support/Peers.h"
#include "support/TempDir.h"

namespace {

// f and p must be equally long, as they describe the same sinusoids. The residual magnitudes (-50,
// -51, ...) and phases (0, 0.1, ...) differ from bin to bin, so a swapped or shifted bin shows in
// the output. A residual of 0 allocates no arrays.
std::unique_ptr<CSmsFrame> Frame(float pitch, const std::vector<float>& f, const std::vector<float>& p, int residual)
{
    auto frame = std::make_unique<CSmsFrame>();
    std::vector<float> m(f.size(), -20.0f);
    testframes::SetSines(*frame, f, m, p);
    testframes::SetPitch(*frame, pitch);
    if (residual > 0) {
        frame->AllocateResidual(residual, CSmsFrame::kResidualBits, 1);
        for (int k = 0; k < residual; ++k) {
            frame->GetResidualMagnitudes()[k] = -50.0f - k;
            frame->GetResidualPhases()[k] = 0.1f * k;
        }
    }
    return frame;
}

std::unique_ptr<CSmsTrack> Track(std::vector<std::unique_ptr<CSmsFrame>> frames, int regions = 1)
{
    auto track = std::make_unique<CSmsTrack>();
    track->SetFramePeriod(0.01);
    track->SetNyquistFrequency(4000.0f);
    // Integer division: frames beyond a multiple of `regions` would be dropped, so callers pass a
    // count that divides evenly.
    const std::size_t per = frames.size() / static_cast<std::size_t>(regions);
    for (int r = 0; r < regions; ++r) {
        auto region = std::make_unique<CSmsRegion>();
        region->SetHop(0.01);
        for (std::size_t k = 0; k < per; ++k) {
            // The time must be set before the move, which leaves the pointer null. Times start
            // again at 0 in each region.
            frames[r * per + k]->SetTime(k * 0.01);
            region->AddFrame(std::move(frames[r * per + k]));
        }
        region->SetDuration(per * 0.01);
        track->AddRegion(std::move(region), -1);
    }
    return track;
}

TEST(PitchChangesText, RatiosOfHzPitchesAndZeroAfterAnUnpitchedFrame)
{
    std::vector<std::unique_ptr<CSmsFrame>> frames;
    for (float pitch : {100.0f, 200.0f, 0.0f})
        frames.push_back(Frame(pitch, {pitch}, {0.0f}, 0));
    // A line is the current pitch over the previous one, so three frames give two lines: 200 / 100
    // = 2, then 0 / 200 = 0.
    EXPECT_EQ(trackexports::PitchChangesText(*Track(std::move(frames))), "2.0000000,\n0.0000000,\n");

    // A moved-from vector has unspecified contents; clear() makes it empty for certain before
    // reuse.
    frames.clear();
    for (float pitch : {0.0f, 200.0f, 300.0f})
        frames.push_back(Frame(pitch, {pitch}, {0.0f}, 0));
    // The first previous pitch is 0, and the export writes 0 instead of dividing by it. Then 300 /
    // 200 = 1.5.
    EXPECT_EQ(trackexports::PitchChangesText(*Track(std::move(frames))), "0.0000000,\n1.5000000,\n");
}

TEST(PitchChangesText, FramesStoringCentsGiveTheRatiosOfTheirHz)
{
    std::vector<std::unique_ptr<CSmsFrame>> frames;
    for (float hz : {220.0f, 330.0f}) {
        auto frame = Frame(hz, {hz}, {0.0f}, 0);
        // Cents are logarithmic, so dividing the stored numbers would not give a frequency ratio.
        // Only after conversion back to Hz does 330 / 220 = 1.5 come out.
        frame->SetStoredPitch(HzToCents(hz));
        frame->SetFlags(frame->GetFlags() | CSmsFrame::PitchInCents);
        frames.push_back(std::move(frame));
    }
    EXPECT_EQ(trackexports::PitchChangesText(*Track(std::move(frames))), "1.5000000,\n");
}

TEST(InstrumentFile, OnlyATrackWithOneRegionIsWritten)
{
    std::vector<std::unique_ptr<CSmsFrame>> frames;
    for (int k = 0; k < 2; ++k)
        frames.push_back(Frame(100.0f, {100.0f}, {0.0f}, 4));
    std::string out = "kept";
    // Two frames over two regions make one frame each. The preset text shows that a refused track
    // leaves the output string untouched.
    EXPECT_FALSE(trackexports::EncodeInstrumentFile(*Track(std::move(frames), 2), &out));
    EXPECT_EQ(out, "kept");
}

TEST(InstrumentFile, PythonReadsTheLayoutWithBinsPaddingAndAlignedPhases)
{
    REQUIRE_PEER("python3");
    std::vector<std::unique_ptr<CSmsFrame>> frames;
    // Frame 0: residual of 5 bins; a sinusoid at 0 Hz in the middle takes 2 x pitch.
    frames.push_back(Frame(100.0f, {100.0f, 0.0f, 310.0f}, {3.5f, 1.0f, -2.0f}, 5));
    // Frame 1: a shorter residual, padded with zeros, and no pitch (phases kept).
    frames.push_back(Frame(0.0f, {150.0f}, {0.5f}, 2));
    testsupport::TempDir dir;
    std::string bytes;
    ASSERT_TRUE(trackexports::EncodeInstrumentFile(*Track(std::move(frames)), &bytes));
    testsupport::writeFileBytes(dir.file("i.bin"), bytes);
    // The '<' in the formats means little-endian with no alignment padding. With N = 5 bins, frame
    // 0 takes 4 + 40 + 4 + 3 x 24 = 120 bytes and frame 1 takes 72; with the 8-byte header that
    // makes 200. The last line printed tells whether the reading ended exactly at the end of the
    // file.
    const std::string script = R"(
import struct, sys
b = open(sys.argv[1], 'rb').read()
o = 0
def take(fmt):
    global o
    v = struct.unpack_from('<' + fmt, b, o)
    o += struct.calcsize('<' + fmt)
    return v
F, N = take('ii')
print(F, N)
for f in range(F):
    (pitch,) = take('f')
    res = take('%df' % (2 * N))
    (S,) = take('i')
    print('%g' % pitch, ' '.join('%g' % v for v in res), S)
    for j in range(S):
        print(' '.join('%.6g' % v for v in take('ffffii')))
print(o == len(b))
)";
    const testsupport::PeerResult peer = testsupport::runPeer({"python3", "-c", script, dir.file("i.bin")});
    ASSERT_EQ(peer.exitCode, 0);
    std::istringstream lines(peer.out);
    std::string line;
    std::vector<std::string> all;
    while (std::getline(lines, line))
        all.push_back(line);
    // One header line, 1 + 3 lines for frame 0, 1 + 1 for frame 1, and the end check.
    ASSERT_EQ(all.size(), 8u) << peer.out;
    EXPECT_EQ(all[0], "2 5");
    EXPECT_EQ(all[1], "100 -50 0 -51 0.1 -52 0.2 -53 0.3 -54 0.4 3");
    // Bins over 4 intervals of 4000 Hz: (0 + 100) / 2 -> 0.05, (200 + 100) / 2 -> 0.15.
    const float t = static_cast<float>((2 * M_PI - 3.5) / (2 * M_PI * 100.0));
    // Sinusoid j advances as harmonic j + 1 of the pitch, then wraps into one turn. For j = 1: 1.0
    // + 2 x 2.783 = 6.566, which wraps to 0.283.
    auto aligned = [t](double phase, int j) {
        double v = phase + 2 * M_PI * (j + 1) * 100.0 * t;
        if (v < 0)
            v = v - 2 * M_PI * std::trunc(v / (2 * M_PI)) + 2 * M_PI;
        else if (v >= 2 * M_PI)
            v = v - 2 * M_PI * std::trunc(v / (2 * M_PI));
        return v;
    };
    auto fields = [](const std::string& s) {
        std::istringstream in(s);
        std::vector<double> v;
        double x;
        while (in >> x)
            v.push_back(x);
        return v;
    };
    const std::vector<double> s0 = fields(all[2]), s1 = fields(all[3]), s2 = fields(all[4]);
    EXPECT_NEAR(s0[3], aligned(3.5, 0), 1e-4);
    EXPECT_NEAR(s1[3], aligned(1.0, 1), 1e-4);
    EXPECT_EQ(s0[4], 0);
    EXPECT_EQ(s0[5], 0);
    // Sinusoid 1 (0 Hz) counts as 200 Hz: lower (100 + 200) / 2, upper (310 + 200) / 2.
    EXPECT_EQ(s1[4], 0);
    // 255 Hz over intervals of 1000 Hz is 0.255, which truncates to 0.
    EXPECT_EQ(s1[5], static_cast<int>((310.0f + 200.0f) / 2.0f / 4000.0f * 4.0f));
    // The last sinusoid's upper bin is based on the Nyquist frequency: (4000 + 310) / 2 -> 2.
    EXPECT_EQ(s2[5], 2);
    // Two real bins, then three zero pairs that bring the frame up to the file's common 5 bins;
    // the final 1 is the sinusoid count.
    EXPECT_EQ(all[5], "0 -50 0 -51 0.1 0 0 0 0 0 0 1");
    const std::vector<double> unpitched = fields(all[6]);
    EXPECT_NEAR(unpitched[3], 0.5, 1e-6); // no pitch: the phase as stored
    EXPECT_EQ(all[7], "True");
}

} // namespace
