// The detector against Praat's pitch on real recordings: espeak-ng speech and sawtooth tones with a
// vibrato made by sox, at 44.1 kHz. Of the frames that both call voiced, at least 95 % over all
// recordings must agree within 3 %; a single recording may fall to 85 % (a voice whose harmonics
// vanish in a formant gap can lock the detector an octave low, and its continuity rule holds it).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "PitchStageDriver.h"
#include "smsmodel/Sound.h"
#include "support/Peers.h"
#include "support/TempDir.h"

using testsupport::PitchFrame;

namespace {

constexpr int kRate = 44100;

// Praat's autocorrelation pitch of a file, one (time, Hz) pair per frame; Hz 0 where unvoiced.
const char* const kPraatScript = R"(form Pitch
  sentence file
  real step 0.01
  real floor 75
  real ceiling 600
endform
sound = Read from file: file$
pitch = To Pitch: step, floor, ceiling
n = Get number of frames
for i to n
  t = Get time from frame number: i
  f = Get value in frame: i, "Hertz"
  if f = undefined
    f = 0
  endif
  appendInfoLine: fixed$(t, 6), " ", fixed$(f, 4)
endfor
)";

struct Track {
    std::vector<double> time;
    std::vector<double> hz;
};

Track PraatPitch(const testsupport::TempDir& dir, const std::string& wav, double step)
{
    const std::string script = dir.file("pitch.praat");
    testsupport::writeFileBytes(script, kPraatScript);
    const testsupport::PeerResult r =
        testsupport::runPeer({"praat", "--run", script, wav, std::to_string(step), "75", "600"});
    Track t;
    std::istringstream in(r.out);
    double a = 0, b = 0;
    while (in >> a >> b) {
        t.time.push_back(a);
        t.hz.push_back(b);
    }
    return t;
}

// Praat's pitch at time x, linear between its two frames around x when both are voiced, else 0.
double PraatAt(const Track& t, double x)
{
    for (size_t i = 0; i + 1 < t.time.size(); ++i) {
        if (t.time[i] <= x && x <= t.time[i + 1]) {
            if (t.hz[i] <= 0.0 || t.hz[i + 1] <= 0.0)
                return 0.0;
            const double w = (x - t.time[i]) / (t.time[i + 1] - t.time[i]);
            return t.hz[i] + w * (t.hz[i + 1] - t.hz[i]);
        }
    }
    return 0.0;
}

std::vector<float> ReadSamples(const std::string& path)
{
    CSound sound(path.c_str());
    std::vector<float> out;
    if (sound.Open(1) != 0 || sound.GetSampleRate() != kRate)
        return out;
    std::vector<short> pcm(static_cast<size_t>(sound.GetSampleCount()));
    sound.GetSoundData(pcm.data(), sound.GetSampleCount(), 0);
    out.assign(pcm.begin(), pcm.end());
    return out;
}

struct Agreement {
    int both = 0;
    int agree = 0;
};

Agreement Compare(const testsupport::TempDir& dir, const std::string& wav)
{
    const std::vector<float> x = ReadSamples(wav);
    EXPECT_FALSE(x.empty()) << wav;
    CSmsAnalysisParams params;
    testsupport::PitchStageDriver driver(&params, kRate, 1);
    const std::vector<PitchFrame> frames = driver.Run(x);
    const Track praat = PraatPitch(dir, wav, driver.Hop() / static_cast<double>(kRate));
    EXPECT_GT(praat.time.size(), 10u) << "praat gave no pitch for " << wav;
    Agreement a;
    for (const PitchFrame& f : frames) {
        const double p = PraatAt(praat, f.time);
        if (f.pitch <= 0.0f || p <= 0.0)
            continue;
        ++a.both;
        if (std::fabs(f.pitch - p) <= 0.03 * p)
            ++a.agree;
    }
    return a;
}

// A sawtooth with a vibrato of +-50 cents at 5.5 Hz: sox bends it up 50 cents over the first quarter
// period, then alternately down and up 100 cents every half period.
std::vector<std::string> VibratoTone(const std::string& out, int hz, double seconds)
{
    std::vector<std::string> argv = {"sox", "-R", "-n", "-r",    "44100",
                                     "-b",  "16", out,  "synth", std::to_string(seconds)};
    for (const std::string& a :
         {std::string("sawtooth"), std::to_string(hz), std::string("vol"), std::string("0.3"), std::string("bend")})
        argv.push_back(a);
    const double half = 1.0 / 5.5 / 2.0;
    argv.push_back("0,50," + std::to_string(half / 2.0));
    bool down = true;
    for (double at = half / 2.0; at + half < seconds; at += half, down = !down)
        argv.push_back(std::string(down ? "0,-100," : "0,100,") + std::to_string(half));
    return argv;
}

} // namespace

TEST(PitchDetectorPraat, AgreesWithPraatOnSpeechAndVibratoTones)
{
    REQUIRE_PEER("praat");
    REQUIRE_PEER("sox");
    REQUIRE_PEER("espeak-ng");
    testsupport::TempDir dir;
    const std::string text = "The singer holds a long note, then another one, and a third that rises slowly. "
                             "Every voice sounds a little different when it sings.";
    struct Speech {
        const char* name;
        const char* voice;
        const char* pitch;
    };
    std::vector<std::string> files;
    for (const Speech& s : {Speech{"male", "en", "40"}, Speech{"female", "en+f3", "60"}, Speech{"us", "en-us", "50"}}) {
        const std::string raw = dir.file(std::string(s.name) + "-22k.wav");
        const std::string wav = dir.file(std::string(s.name) + ".wav");
        ASSERT_EQ(testsupport::runPeer({"espeak-ng", "-v", s.voice, "-p", s.pitch, "-w", raw, text}).exitCode, 0);
        ASSERT_EQ(testsupport::runPeer({"sox", "-R", raw, "-r", "44100", wav}).exitCode, 0);
        files.push_back(wav);
    }
    for (int hz : {110, 220, 330}) {
        const std::string wav = dir.file("vibrato" + std::to_string(hz) + ".wav");
        ASSERT_EQ(testsupport::runPeer(VibratoTone(wav, hz, 2.0)).exitCode, 0);
        files.push_back(wav);
    }
    Agreement total;
    for (const std::string& wav : files) {
        const Agreement a = Compare(dir, wav);
        std::printf("%s: %d of %d frames voiced in both agree within 3%% (%.1f%%)\n", wav.c_str(), a.agree, a.both,
                    a.both ? 100.0 * a.agree / a.both : 0.0);
        EXPECT_GT(a.both, 50) << wav;
        EXPECT_GE(a.agree, 0.85 * a.both) << wav;
        total.both += a.both;
        total.agree += a.agree;
    }
    const double share = total.both ? 100.0 * total.agree / total.both : 0.0;
    std::printf("all recordings: %d of %d frames agree (%.2f%%)\n", total.agree, total.both, share);
    RecordProperty("agreement_percent", std::to_string(share));
    EXPECT_GE(share, 95.0);
}
