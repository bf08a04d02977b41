// The 16 kHz copy of the aligners, checked by the peers: soxi reads its format and length, scipy's freqz
// the filter, sox stats the levels of tones, and scipy's resample_poly the whole copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/TextOut.h"
#include "recognition/segmentation/PhoneticAligner.h"
#include "smsmodel/Sound.h"
#include "support/Peers.h"
#include "support/TempDir.h"
#include "synthesis/SincInterpolator.h"

using testsupport::runPeer;
using testsupport::TempDir;

namespace {

// Soxi hands back the answer to one option as bare text. It strips trailing line ends, so that
// "16000\n" compares equal to "16000" and std::stol sees plain digits.
std::string Soxi(const std::string& option, const std::string& path)
{
    std::string out = runPeer({"soxi", option, path}).out;
    // The empty() test must come first, because back() on an empty string is undefined.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// The RMS level in dB that "sox <file> -n trim 0.1 -0.1 stats" reports (the steady part, without the
// filter's onset).
double SoxRmsLevel(const std::string& python, const std::string& path)
{
    // The stats effect prints its table to stderr, so that stream is captured. The last word of
    // the first "RMS lev dB" line is taken, which for the mono files used here is the only value
    // on it.
    const std::string script =
        "import subprocess,sys\n"
        "e=subprocess.run(['sox',sys.argv[1],'-n','trim','0.1','-0.1','stats'],capture_output=True,text=True).stderr\n"
        "print([l.split()[-1] for l in e.splitlines() if l.startswith('RMS lev dB')][0])\n";
    const std::string out = runPeer({python, "-c", script, path}).out;
    // Digital silence has the level "-inf". Mapping it to -1000 keeps the differences of the tone
    // test finite: a silent copy of a tone at -9 dB gives -991.
    return out.find("inf") != std::string::npos ? -1000.0 : std::stod(out);
}

} // namespace

TEST(ResampleTo16k, SoxiReadsA16kMonoCopyOfTheExpectedLength)
{
    REQUIRE_PEER("sox");
    REQUIRE_PEER("soxi");
    TempDir dir;
    const std::string in = dir.file("in.wav"), out = dir.file("out.wav");
    // 1.2345 s at 44100 Hz is 54441.45 samples, not a whole number, so the length is read back
    // from the file below instead of being computed here.
    ASSERT_EQ(
        runPeer({"sox", "-n", "-r", "44100", "-b", "16", "-c", "1", in, "synth", "1.2345", "sine", "440"}).exitCode, 0);
    ASSERT_EQ(CPhoneticAligner::ResampleTo16k(in, out, nullptr), 0);
    const long n = std::stol(Soxi("-s", in));
    EXPECT_EQ(Soxi("-r", out), "16000");
    EXPECT_EQ(Soxi("-c", out), "1");
    EXPECT_EQ(Soxi("-b", out), "16");
    // The ratio is a float widened to double, as in the code under test, and the cast cuts toward
    // zero. For n = 54441 the product is about 19751.84, so the copy holds 19752 samples, while
    // one input sample more would give 19753.
    EXPECT_EQ(std::stol(Soxi("-s", out)), static_cast<long>(n * static_cast<double>(0.3628118f) + 1.0));
}

TEST(ResampleTo16k, FilterHasTheStatedResponseAndTaps)
{
    const std::string python = testsupport::pythonWithModule("scipy");
    REQUIRE_PYTHON_MODULE("scipy");
    const double* h = CPhoneticAligner::LowPassTaps();
    double sum = 0.0;
    for (int j = 0; j < CPhoneticAligner::kLowPassTaps; ++j) {
        sum += h[j];
        // Mirrored taps give the filter a constant delay of 147 / 2 = 73.5 input samples, on which
        // the comparison with resample_poly relies. The index 147 - j stays in range only for a
        // table of 148 taps.
        EXPECT_EQ(h[j], h[147 - j]);
    }
    // The sum of the taps is the gain at 0 Hz. 1.006 is about +0.05 dB, within the 0.1 dB that the
    // 1 kHz tone may change.
    EXPECT_NEAR(sum, 1.006, 1e-12);
    // Entries 73 and 74 are the middle pair. Checking one side is enough, since the loop above has
    // already compared the two halves.
    EXPECT_DOUBLE_EQ(h[73], 0.320144570054);
    EXPECT_DOUBLE_EQ(h[72], 0.2120114687973);
    EXPECT_DOUBLE_EQ(h[0], -0.0002450004332372);
    EXPECT_DOUBLE_EQ(h[1], -0.0005680821095062);
    EXPECT_DOUBLE_EQ(h[2], -0.0008049880394362);

    std::ostringstream taps;
    // Seventeen significant digits carry a double through text unchanged, so the script measures
    // exactly the taps of the table. The default of six would round them.
    taps.precision(17);
    for (int j = 0; j < CPhoneticAligner::kLowPassTaps; ++j)
        taps << h[j] << "\n";
    // The script prints the spread of the gain up to 7000 Hz, then the gain at 7500 Hz and the
    // highest gain from 8000 Hz up, both relative to 0 Hz. 8000 Hz is half the new rate, and
    // whatever passes above it folds back into the copy. The 1e-300 keeps log10 away from zero
    // where the response vanishes.
    const std::string script = "import sys, numpy as np\nfrom scipy.signal import freqz\n"
                               "h=np.array([float(v) for v in sys.stdin.read().split()])\n"
                               "w,H=freqz(h,worN=1<<17,fs=44100)\ng=20*np.log10(np.abs(H)+1e-300)\n"
                               "p=g[w<=7000]\n"
                               "print(p.max()-p.min(), np.interp(7500,w,g)-g[0], g[w>=8000].max()-g[0])\n";
    const testsupport::PeerResult result = runPeer({python, "-c", script}, taps.str());
    ASSERT_EQ(result.exitCode, 0);
    std::istringstream values(result.out);
    // With these starting values a script that prints too little still fails, because 0 is neither
    // near -10 nor below -79.
    double ripple = 0, at7500 = 0, stop = 0;
    values >> ripple >> at7500 >> stop;
    EXPECT_LE(ripple, 0.11); // +-0.055 dB around the passband's middle
    EXPECT_NEAR(at7500, -10.0, 0.6);
    EXPECT_LE(stop, -79.0);
}

// The 10 kHz tone lies above half the new rate. Unfiltered, it would appear in the copy at 16 - 10
// = 6 kHz, and the level would hardly fall.
TEST(ResampleTo16k, KeepsA1kHzToneAndRemovesA10kHzTone)
{
    REQUIRE_PEER("sox");
    const std::string python = testsupport::pythonWithModule("numpy");
    REQUIRE_NUMPY();
    TempDir dir;
    // The second value is both the limit and the switch: 0.0 asks for an unchanged level within
    // 0.1 dB, any other value is the highest change allowed.
    for (const auto& [hz, change] : {std::pair{"1000", 0.0}, std::pair{"10000", -79.0}}) {
        SCOPED_TRACE(hz);
        const std::string in = dir.file(std::string(hz) + ".wav"), out = dir.file(std::string(hz) + "-16k.wav");
        // At half scale the sine has an RMS level near -9 dB, so a fall of 79 dB ends near -88 dB.
        // That is still above the rounding noise of 16-bit samples, about -101 dB, so the limit
        // can be measured.
        ASSERT_EQ(
            runPeer({"sox", "-n", "-r", "44100", "-b", "16", "-c", "1", in, "synth", "2", "sine", hz, "vol", "0.5"})
                .exitCode,
            0);
        ASSERT_EQ(CPhoneticAligner::ResampleTo16k(in, out, nullptr), 0);
        const double difference = SoxRmsLevel(python, out) - SoxRmsLevel(python, in);
        if (change == 0.0)
            EXPECT_NEAR(difference, 0.0, 0.1);
        else
            EXPECT_LE(difference, change);
    }
}

TEST(ResampleTo16k, AgreesWithResamplePolyAfterTheFilterDelay)
{
    REQUIRE_PEER("sox");
    const std::string python = testsupport::pythonWithModule("soundfile");
    REQUIRE_PYTHON_MODULE("soundfile");
    REQUIRE_PYTHON_MODULE("scipy");
    TempDir dir;
    const std::string in = dir.file("tones.wav"), out = dir.file("tones-16k.wav");
    // The four tones lie in the passband below 7000 Hz, so neither filter should change them much;
    // remix puts them into one channel.
    ASSERT_EQ(runPeer({"sox", "-n",   "-r",   "44100", "-b",   "16",   "-c",   "1",     in,    "synth", "1.5", "sine",
                       "300", "sine", "1700", "sine",  "3100", "sine", "5900", "remix", "1-4", "vol",   "0.2"})
                  .exitCode,
              0);
    ASSERT_EQ(CPhoneticAligner::ResampleTo16k(in, out, nullptr), 0);
    // The reference input is first delayed by the filter's 73.5 samples. Half a sample needs a
    // phase turn in the spectrum, not a shift of the array. That delay is circular, so the end
    // wraps to the start, and 300 output samples are left out at either end. 160/441 is exactly
    // 16000/44100.
    const std::string script = "import sys, numpy as np, soundfile as sf\nfrom scipy.signal import resample_poly\n"
                               "x,_=sf.read(sys.argv[1]); y,r=sf.read(sys.argv[2])\n"
                               "N=len(x); X=np.fft.rfft(x); k=np.arange(len(X))\n"
                               "xd=np.fft.irfft(X*np.exp(-2j*np.pi*k*73.5/N), N)\n"
                               "ref=resample_poly(xd,160,441)\nn=min(len(ref),len(y))\n"
                               "a,b=300,n-300\nd=y[a:b]-ref[a:b]\n"
                               "print(r, 10*np.log10(np.sum(ref[a:b]**2)/np.sum(d**2)))\n";
    const testsupport::PeerResult result = runPeer({python, "-c", script, in, out});
    ASSERT_EQ(result.exitCode, 0) << result.out;
    std::istringstream values(result.out);
    double rate = 0, sdr = 0;
    values >> rate >> sdr;
    EXPECT_EQ(rate, 16000.0);
    // 40 dB allows the difference one ten-thousandth of the power. A gain error of 0.6 %, as the
    // tap sum of 1.006 gives at 0 Hz, already holds the ratio near 44 dB, so there is little room
    // for a tighter limit.
    EXPECT_GE(sdr, 40.0);
    RecordProperty("SignalToDifferenceDb", std::to_string(sdr));
    std::printf("signal-to-difference ratio against resample_poly: %.2f dB\n", sdr);
}

TEST(ResampleTo16k, MatchesTheFilterAndThePlacementSampleBySample)
{
    REQUIRE_PEER("sox");
    TempDir dir;
    const std::string in = dir.file("chirp.wav"), out = dir.file("chirp-16k.wav");
    // The sweep runs from 200 to 9000 Hz, through the passband, the slope and into the stopband.
    ASSERT_EQ(runPeer({"sox", "-n", "-r", "44100", "-b", "16", "-c", "1", in, "synth", "0.3", "sine", "200-9000", "vol",
                       "0.7"})
                  .exitCode,
              0);
    ASSERT_EQ(CPhoneticAligner::ResampleTo16k(in, out, nullptr), 0);
    CSound input(in.c_str()), copy(out.c_str());
    ASSERT_EQ(input.Open(1), 0);
    ASSERT_EQ(copy.Open(1), 0);
    const int n = input.GetSampleCount();
    std::vector<short> x(static_cast<std::size_t>(n)), got(static_cast<std::size_t>(copy.GetSampleCount()));
    input.GetSoundData(x.data(), n, 0);
    copy.GetSoundData(got.data(), copy.GetSampleCount(), 0);
    // The computation as stated: every filtered sample added through the interpolator into a zeroed
    // buffer of m + 300 values at output position i x 0.3628118.
    const int m = static_cast<int>(n * static_cast<double>(CPhoneticAligner::kRatio16k) + 1.0);
    ASSERT_EQ(static_cast<int>(got.size()), m);
    std::vector<float> ring(static_cast<std::size_t>(m) + 300, 0.0f);
    CSincInterpolator interpolator(CPhoneticAligner::kRatio16k);
    const double* h = CPhoneticAligner::LowPassTaps();
    for (int i = 0; i < n; ++i) {
        double y = 0.0;
        // The first outputs use only the samples that exist, as if zeros came before the file: i =
        // 0 takes h[0] * x[0] alone.
        for (int j = 0; j < std::min(i + 1, CPhoneticAligner::kLowPassTaps); ++j)
            y += h[j] * x[static_cast<std::size_t>(i - j)];
        interpolator.AddSample(ring.data(), m + 300, static_cast<float>(i) * CPhoneticAligner::kRatio16k,
                               static_cast<float>(y));
    }
    // The stated computation places at single-precision positions (an error of up to 2.5e-4 output
    // samples at the end of 0.3 s); the copy places at exact ones: they agree to about 60 dB.
    double signal = 0.0, difference = 0.0;
    for (int k = 0; k < m; ++k) {
        // Clamping comes before rounding, so the expected value is one that a 16-bit sample can
        // hold.
        const double expected = std::lround(std::clamp(ring[static_cast<std::size_t>(k)], -32768.0f, 32767.0f));
        signal += expected * expected;
        difference += (expected - got[static_cast<std::size_t>(k)]) * (expected - got[static_cast<std::size_t>(k)]);
    }
    // The floor of 1e-9 avoids a division by zero when the two agree in every sample.
    EXPECT_GE(10.0 * std::log10(signal / std::max(difference, 1e-9)), 60.0);
}

TEST(ResampleTo16k, RefusesOtherRatesAndMissingFiles)
{
    REQUIRE_PEER("sox");
    TempDir dir;
    const std::string in = dir.file("48k.wav"), out = dir.file("out.wav");
    ASSERT_EQ(runPeer({"sox", "-n", "-r", "48000", "-b", "16", "-c", "1", in, "synth", "0.2", "sine", "440"}).exitCode,
              0);
    {
        // The log lives in its own block, so it is destroyed before the file is read back below.
        platform::TextOut log;
        log.open(dir.file("log.txt"));
        EXPECT_EQ(CPhoneticAligner::ResampleTo16k(in, out, &log), 1);
        EXPECT_EQ(CPhoneticAligner::ResampleTo16k(dir.file("none.wav"), out, &log), 1);
    }
    EXPECT_FALSE(std::filesystem::exists(out));
    // The whole log is compared, so the order of the two refusals matters and an extra line would
    // fail.
    EXPECT_EQ(testsupport::readFileBytes(dir.path() / "log.txt"),
              "    ERROR: all the sounds must be at 44100 sampling rate 44100\r\n    ERROR: wavefile " +
                  dir.file("none.wav") + " not found\r\n");
}
