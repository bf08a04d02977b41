// The analyser's pitch against Praat's on real recordings: espeak-ng voices of a man and a woman and
// sawtooth tones with a sung vibrato made by sox, at 44.1 kHz, analysed by CSmsRegionAnalyzer at the
// default parameters. Praat looks from 60 Hz up (espeak-ng's men fall to about 70 Hz at the ends of
// phrases, where Praat's usual floor of 75 Hz would report a harmonic). Each analysed frame is set beside
// Praat's pitch at the same time (between two voiced frames of Praat's, else its nearest): of the frames
// Praat calls voiced, at least 95 % over the speech must carry a pitch within 3 % of Praat's (a frame the
// analyser leaves unvoiced counts against it), and every frame of the vibrato tones that both call voiced;
// frames that only one tool calls voiced are counted too and held below a share of the frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "AnalysedPitch.h"
#include "core/SmsAnalysisParams.h"
#include "smsmodel/Sound.h"
#include "smsmodel/StaticInit.h"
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
        testsupport::runPeer({"praat", "--run", script, wav, std::to_string(step), "60", "600"});
    Track t;
    std::istringstream in(r.out);
    double a = 0, b = 0;
    while (in >> a >> b) {
        t.time.push_back(a);
        t.hz.push_back(b);
    }
    return t;
}

// Praat's pitch at time x: between its two frames around x when both are voiced, else that of its frame
// nearest to x (0 where unvoiced); -1 when no frame lies within half a step of x (the ends of the sound,
// which Praat does not analyse).
double PraatAt(const Track& t, double x, double step)
{
    for (size_t i = 0; i + 1 < t.time.size(); ++i)
        if (t.time[i] <= x && x <= t.time[i + 1] && t.hz[i] > 0.0 && t.hz[i + 1] > 0.0)
            return t.hz[i] + (x - t.time[i]) / (t.time[i + 1] - t.time[i]) * (t.hz[i + 1] - t.hz[i]);
    double best = -1.0, distance = 0.5 * step + 1e-9;
    for (size_t i = 0; i < t.time.size(); ++i)
        if (std::fabs(t.time[i] - x) <= distance) {
            distance = std::fabs(t.time[i] - x);
            best = t.hz[i];
        }
    return best;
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
    int frames = 0;       // frames both tools analysed
    int praatVoiced = 0;  // of those, voiced by Praat
    int agree = 0;        // of those, within 3 % of Praat
    int onlyPraat = 0;    // voiced by Praat alone
    int onlyAnalyser = 0; // voiced by the analyser alone

    void Add(const Agreement& a)
    {
        frames += a.frames;
        praatVoiced += a.praatVoiced;
        agree += a.agree;
        onlyPraat += a.onlyPraat;
        onlyAnalyser += a.onlyAnalyser;
    }
    double Share() const { return praatVoiced ? 100.0 * agree / praatVoiced : 0.0; }
    double DisagreementShare() const { return frames ? 100.0 * (onlyPraat + onlyAnalyser) / frames : 0.0; }
};

Agreement Compare(const testsupport::TempDir& dir, const std::string& wav)
{
    const std::vector<float> x = ReadSamples(wav);
    EXPECT_FALSE(x.empty()) << wav;
    CSmsAnalysisParams params;
    const std::vector<PitchFrame> frames = testsupport::AnalysePitch(&params, kRate, x);
    EXPECT_FALSE(frames.empty()) << wav;
    const double step = 1.0 / params.FrameRate;
    const Track praat = PraatPitch(dir, wav, step);
    EXPECT_GT(praat.time.size(), 10u) << "praat gave no pitch for " << wav;
    Agreement a;
    for (const PitchFrame& f : frames) {
        const double p = PraatAt(praat, f.time, step);
        if (p < 0.0)
            continue;
        ++a.frames;
        if (p > 0.0) {
            ++a.praatVoiced;
            a.agree += std::fabs(f.pitch - p) <= 0.03 * p;
            a.onlyPraat += f.pitch <= 0.0f;
        } else {
            a.onlyAnalyser += f.pitch > 0.0f;
        }
    }
    std::printf("%s: %d of %d Praat-voiced frames within 3%% (%.2f%%); voiced by Praat alone %d, by the analyser "
                "alone %d, of %d frames\n",
                wav.c_str(), a.agree, a.praatVoiced, a.Share(), a.onlyPraat, a.onlyAnalyser, a.frames);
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

TEST(PitchAnalysisPraat, AgreesWithPraatOnSpeechAndVibratoTones)
{
    REQUIRE_PEER("praat");
    REQUIRE_PEER("sox");
    REQUIRE_PEER("espeak-ng");
    CStaticInit init;
    testsupport::TempDir dir;
    const std::string text = "The singer holds a long note, then another one, and a third that rises slowly. "
                             "Every voice sounds a little different when it sings.";
    struct Speech {
        const char* name;
        const char* voice;
        const char* pitch;
    };
    Agreement speech;
    for (const Speech& s : {Speech{"male", "en", "40"}, Speech{"low", "en", "20"}, Speech{"female", "en+f3", "60"},
                            Speech{"us", "en-us", "50"}}) {
        const std::string raw = dir.file(std::string(s.name) + "-22k.wav");
        const std::string wav = dir.file(std::string(s.name) + ".wav");
        ASSERT_EQ(testsupport::runPeer({"espeak-ng", "-v", s.voice, "-p", s.pitch, "-w", raw, text}).exitCode, 0);
        ASSERT_EQ(testsupport::runPeer({"sox", "-R", raw, "-r", "44100", wav}).exitCode, 0);
        const Agreement a = Compare(dir, wav);
        EXPECT_GT(a.praatVoiced, 200) << wav;
        EXPECT_GE(a.Share(), 90.0) << wav;
        speech.Add(a);
    }
    std::printf("speech: %d of %d Praat-voiced frames agree (%.2f%%); voicing differs in %d of %d frames (%.2f%%)\n",
                speech.agree, speech.praatVoiced, speech.Share(), speech.onlyPraat + speech.onlyAnalyser, speech.frames,
                speech.DisagreementShare());
    RecordProperty("speech_agreement_percent", std::to_string(speech.Share()));
    EXPECT_GE(speech.Share(), 95.0);
    EXPECT_LE(speech.DisagreementShare(), 10.0);
    for (int hz : {110, 220, 330}) {
        const std::string wav = dir.file("vibrato" + std::to_string(hz) + ".wav");
        ASSERT_EQ(testsupport::runPeer(VibratoTone(wav, hz, 2.0)).exitCode, 0);
        const Agreement a = Compare(dir, wav);
        EXPECT_GT(a.praatVoiced, 300) << wav;
        // Every frame both call voiced agrees; voicing may differ only at an end of the tone, where a
        // window runs past it.
        EXPECT_EQ(a.agree, a.praatVoiced - a.onlyPraat) << wav;
        EXPECT_LE(a.onlyPraat + a.onlyAnalyser, 1) << wav;
    }
}
