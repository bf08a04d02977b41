/*
 * Shows a residual waveform window over small synthetic tracks and checks what it renders, draws,
 * saves and refuses. A test builds a track, hands it to Make or shows a window of its own, then
 * calls the window's handlers directly and compares settings, render count, sound or pixels.
 * Answers to file prompts are queued before the handler that opens the prompt, and message boxes
 * are read back from the harness, so the list is cleared just before the step being judged. Tests
 * that need a workspace point the shared manager at a local one and put the manager's own back at
 * the end.
 */
#include "views/ResidualWaveWnd.h"

#include <cmath>
#include <cstring>

#include "ViewFixture.h"
#include "analysis/AnalysisParamIds.h"
#include "app/Workspace.h"
#include "core/SmsAnalysisParams.h"
#include "platform/qt/ComboList.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/Sound.h"
#include "analysis/SmsRegionClassifier.h"
#include "core/Envelope.h"
#include "support/Peers.h"
#include "support/SyntheticVoice.h"
#include "support/SmallTrack.h"
#include "support/TempDir.h"

using platform::Colour;

namespace {

// frames 10 ms apart (hop 441 at 44.1 kHz) of 257 residual bins at -30 dB, residual level 0.
std::unique_ptr<CSmsTrack> ResidualTrack(double seconds = 0.5, double period = 0.01, float nyquist = 22050.0f)
{
    // No partials and 257 residual bins; the fill loop below has the same 257 as its bound, so the
    // two numbers must change together.
    auto track = testsupport::MakeSmallTrack({seconds}, period, 0, 257);
    track->SetNyquistFrequency(nyquist);
    for (int j = 0; j < track->GetRegion(0)->GetFrameCount(); ++j) {
        CSmsFrame* f = track->GetRegion(0)->GetFrame(j);
        f->SetResidualLevel(0.0f);
        for (int k = 0; k < 257; ++k)
            f->GetResidualMagnitudes()[k] = -30.0f;
    }
    return track;
}

struct ResidualWaveWndTest : ViewFixture<CResidualWaveWnd> {
    // The fixture keeps the track because the window gets a raw pointer to it. View kind and track
    // are set before Show, so the window already has its data when it first appears.
    CResidualWaveWnd& Make(std::unique_ptr<CSmsTrack> t, int kind = 4)
    {
        track = std::move(t);
        auto w = std::make_unique<CResidualWaveWnd>();
        w->m_ViewKind = static_cast<unsigned char>(kind);
        w->SetDataObject(track.get());
        w->m_RegionsShown = 0;
        return Show(std::move(w));
    }
    // The item must hold a combo list, since the cast result is used unchecked. Item 1 lists
    // sampling rates and item 3 frame sizes, as the expected texts below show.
    platform::ComboList& List(int item) { return *dynamic_cast<platform::ComboList*>(wnd->GetControl(item)); }
    std::string Selected(int item) { return List(item).textAt(List(item).current()); }
    std::unique_ptr<CSmsTrack> track;
};

} // namespace

TEST_F(ResidualWaveWndTest, ListsFollowTheTrackRateAndHop)
{
    struct Case {
        float nyquist;
        double hopSamples;
        const char* rate;
        const char* size;
    };
    // The rate shown is twice the Nyquist frequency. A hop of 300 samples has no entry of its own
    // and selects 256, below it, while 10 selects 16, above it.
    for (const Case& c : {Case{22050.0f, 256, "44100 Hz", "256 samples"}, Case{11025.0f, 256, "22050 Hz", "256 samples"},
                          Case{22050.0f, 300, "44100 Hz", "256 samples"}, Case{22050.0f, 10, "44100 Hz", "16 samples"}}) {
        // Converts the hop from samples to seconds: 256 / (2 x 22050) is 5.8 ms, but the same 256
        // samples at a Nyquist of 11025 Hz last 11.6 ms. The window has to combine period and rate
        // to get back to 256.
        Make(ResidualTrack(0.2, c.hopSamples / (2.0 * c.nyquist), c.nyquist));
        EXPECT_EQ(Selected(1), c.rate) << c.hopSamples;
        EXPECT_EQ(Selected(3), c.size) << c.hopSamples;
    }
}

TEST_F(ResidualWaveWndTest, ChoosingTheSelectedEntryRedrawsWithoutRendering)
{
    Make(ResidualTrack());
    Paint();
    // The baseline is taken after the first paint, so the initial rendering is already counted and
    // the checks below measure increases only.
    const int renders = wnd->GetRenderCount();
    ASSERT_GT(renders, 0);
    ASSERT_NE(wnd->GetResidualSound(), nullptr);
    // Choosing the entry that is already current must leave the counter alone; the pump lets
    // queued work run before the count is read.
    List(3).choose(List(3).current());
    h.pump();
    EXPECT_EQ(wnd->GetRenderCount(), renders);
    List(3).choose(7); // 64 samples
    EXPECT_EQ(wnd->GetSettings().frameSize, 64);
    EXPECT_EQ(wnd->GetRenderCount(), renders + 1);
    List(1).choose(1);
    EXPECT_EQ(wnd->GetSettings().samplingRate, 22050.0);
    EXPECT_EQ(wnd->GetResidualSound()->GetSampleRate(), 22050);
    wnd->OnCombFilter();
    EXPECT_TRUE(wnd->GetSettings().combFilter);
    // One rendering per changed setting: the frame size gave renders + 1, then the sampling rate
    // and the comb filter add one each.
    EXPECT_EQ(wnd->GetRenderCount(), renders + 3);
}

TEST_F(ResidualWaveWndTest, ImpulseResponseAsksForAFileEachTimeItIsTurnedOn)
{
    testsupport::TempDir dir;
    // The kind follows from the extension without regard to case: 2 for wav and snd, 1 for sms, 0
    // for another one. These are bare names, so no file has to exist.
    EXPECT_EQ(ResidualRenderer::ResponseKind("a/IR.WAV"), 2);
    EXPECT_EQ(ResidualRenderer::ResponseKind("ir.snd"), 2);
    EXPECT_EQ(ResidualRenderer::ResponseKind("ir.Sms"), 1);
    EXPECT_EQ(ResidualRenderer::ResponseKind("ir.aif"), 0);
    Make(ResidualTrack());
    h.prompts().clear();
    h.prompts().expect("Open Impulse Response file", "");
    // The option is still off after this first prompt, so the next press is again a switching on
    // and asks again.
    wnd->OnToolButton(0, CResidualWaveWnd::kImpulseItem);
    EXPECT_FALSE(wnd->GetSettings().impulseResponse);
    // A response that cannot be read renders without it and says so.
    h.messages().clear();
    h.prompts().expect("Open Impulse Response file", dir.file("missing.WAV"));
    wnd->OnToolButton(0, CResidualWaveWnd::kImpulseItem);
    EXPECT_TRUE(wnd->GetSettings().impulseResponse);
    EXPECT_NE(wnd->GetResidualSound(), nullptr);
    EXPECT_EQ(h.messages().texts().size(), 1u);
    // Switching off needs no file, so no prompt is queued for this press.
    wnd->OnToolButton(0, CResidualWaveWnd::kImpulseItem);
    EXPECT_FALSE(wnd->GetSettings().impulseResponse);
    h.prompts().expect("Open Impulse Response file", dir.file("ir.sms"));
    wnd->OnToolButton(0, CResidualWaveWnd::kImpulseItem);
    // Four presses were made since the prompts were cleared, and one of them switched the option
    // off, which leaves three questions.
    int asked = 0;
    for (const auto& e : h.prompts().entries())
        asked += e.title == "Open Impulse Response file";
    EXPECT_EQ(asked, 3);
}

TEST_F(ResidualWaveWndTest, ColumnsAreTheMinimaAndMaximaOfTheRenderedSamples)
{
    REQUIRE_NUMPY();
    Make(ResidualTrack());
    // No setting changes between this picture and the copying of the samples, so both describe the
    // same rendering.
    const platform::Image shot = Paint();
    CSound* sound = wnd->GetResidualSound();
    ASSERT_NE(sound, nullptr);
    const int n = sound->GetSampleCount();
    ASSERT_GT(n, 1000);
    std::vector<short> samples(static_cast<std::size_t>(n));
    sound->GetSoundData(samples.data(), n, 0);
    const PlotPane& p = *wnd->GetPane(0);
    // This h is the plot height and hides the fixture's harness of the same name for the rest of
    // the test.
    const int w = p.PlotRect.width(), h = p.PlotRect.height();
    // Width and height go in front of the samples in one flat list; the script takes them off
    // again as v[0] and v[1].
    std::vector<double> input{static_cast<double>(w), static_cast<double>(h)};
    input.insert(input.end(), samples.begin(), samples.end());
    // An independent calculation of the top and bottom row of each column. A column covers (n + 1)
    // / w samples and at least one. Full scale maps to the height with zero in the middle: for h =
    // 200, sample 0 gives row 100, 32767 gives row 0, and -32768 gives 200, which is limited to
    // the last row, 199.
    const auto rows = testsupport::runNumpy(R"(
import sys, numpy as np
v = np.array(sys.stdin.read().split(), dtype=np.float64)
w, h, s = int(v[0]), int(v[1]), v[2:]
per = (len(s) + 1 - 0) / w
for c in range(w):
    a, b = int(c * per), int((c + 1) * per)
    seg = s[a:max(b, a + 1)]
    hi, lo = seg.max(), seg.min()
    print(min(max(int((32768 - hi) * h / 65536), 0), h - 1), min(max(int((32768 - lo) * h / 65536), 0), h - 1))
)",
                                            testsupport::formatNumbers(input));
    ASSERT_EQ(rows.size(), 2u * w);
    const double perColumn = static_cast<double>(n + 1) / w;
    // The green darkens as more samples share a column, down to 0.8. With 11 samples per column
    // the factor is 0.95 and the green 242; from 41 samples on it stays at 204.
    const double f = std::max(1.0 - (perColumn - 1.0) * 0.005, 0.8);
    const Colour wave = Colour::rgb(0, static_cast<int>(255 * f), 0);
    // Rows come in pairs, maximum first, so column c is at 2c and 2c + 1. Every seventh column is
    // sampled.
    for (int c = 0; c < w; c += 7) {
        const int yMax = static_cast<int>(rows[2 * c]), yMin = static_cast<int>(rows[2 * c + 1]);
        // Both ends are included, so a column whose maximum and minimum fall on the same row still
        // has one pixel to check.
        for (int y = yMax; y <= yMin; ++y)
            ASSERT_EQ(shot.pixel(p.PlotRect.left + c, p.PlotRect.top + y), wave) << c << " " << y;
    }
}

TEST_F(ResidualWaveWndTest, SaveSoundWritesTheRenderedSamplesExactly)
{
    REQUIRE_PEER("sox");
    testsupport::TempDir dir;
    Make(ResidualTrack());
    h.prompts().expect("Save sound file", dir.file("res.wav"));
    ASSERT_EQ(wnd->OnSaveSound(), 0);
    CSound* sound = wnd->GetResidualSound();
    std::vector<short> samples(static_cast<std::size_t>(sound->GetSampleCount()));
    sound->GetSoundData(samples.data(), sound->GetSampleCount(), 0);
    // sox turns the file into headerless signed 16-bit little-endian data, which can be compared
    // byte for byte with the array of shorts on a little-endian machine.
    const auto raw = testsupport::runPeer({"sox", dir.file("res.wav"), "-t", "raw", "-e", "signed", "-b", "16", "-L", "-"});
    ASSERT_EQ(raw.exitCode, 0);
    // Two bytes per sample also rules out a second channel, and it must hold before memcmp reads
    // that many bytes from the array.
    ASSERT_EQ(raw.out.size(), samples.size() * 2);
    EXPECT_EQ(std::memcmp(raw.out.data(), samples.data(), raw.out.size()), 0);
    const auto rate = testsupport::runPeer({"soxi", "-r", dir.file("res.wav")});
    EXPECT_EQ(std::stoi(rate.out), 44100);
    // A path that cannot be written says so and leaves nothing.
    h.messages().clear();
    // The folder "none" is not created, so the file cannot be opened; the handler then returns 1
    // instead of 0.
    h.prompts().expect("Save sound file", dir.file("none/res.wav"));
    EXPECT_EQ(wnd->OnSaveSound(), 1);
    EXPECT_EQ(h.messages().texts().size(), 1u);
}

TEST_F(ResidualWaveWndTest, FlatSpectrumNeedsTheEpRTrackAndItsSegmentation)
{
    CWorkspace workspace;
    manager.current = &workspace;
    Make(ResidualTrack(0.2), 24);
    // The regions are shown just for the selection of region 0 and hidden again before the command
    // runs.
    wnd->m_RegionsShown = 1;
    wnd->SetCurrentRegion(0);
    wnd->m_RegionsShown = 0;
    h.messages().clear();
    wnd->OnMakeRegionFlatSpectrum();
    EXPECT_EQ(h.messages().texts(), std::vector<std::string>{"There is no EpR model!"});
    // The local workspace ends with this body while the fixture's manager lives on, so the manager
    // must stop pointing at it.
    manager.current = &manager.workspace;
}

TEST_F(ResidualWaveWndTest, ReanalysisRefusalsChangeNothing)
{
    CWorkspace workspace;
    manager.current = &workspace;
    Make(ResidualTrack(0.2), 4);
    wnd->m_RegionsShown = 1;
    wnd->SetCurrentRegion(0);
    wnd->m_RegionsShown = 0;
    h.messages().clear();
    // The workspace has neither parameters nor a sound at this point, and the missing parameters
    // are what gets reported.
    wnd->OnReanalyzeResidualRegionWithPitch();
    EXPECT_EQ(h.messages().texts(), std::vector<std::string>{"You need to load analysis parameters!"});
    // With parameters present the whole-track command gets as far as the sound and stops there.
    workspace.AnalysisParams = std::make_unique<CSmsAnalysisParams>();
    h.messages().clear();
    wnd->OnReanalyzeResidualWithPitch();
    EXPECT_EQ(h.messages().texts(), std::vector<std::string>{"There is no sound!"});
    manager.current = &manager.workspace;
}

namespace {

// A workspace whose input sound (a noisy 220 Hz voice) is analysed into its SMS file, the input
// track naming the result.
struct AnalysedWorkspace {
    // Order matters here: the sound and the parameters must exist before the analyser runs, and
    // the input track reference is set once the SMS file has a track for it to name.
    AnalysedWorkspace()
    {
        testsupport::VoiceSpec spec;
        spec.seconds = 0.6;
        spec.noiseAmplitude = 0.05;
        std::vector<float> voice = testsupport::MakeVoice(spec);
        // Brings the generated voice to the range of 16-bit samples; a value of 0.5 becomes
        // 16383.5.
        for (float& v : voice)
            v *= 32767.0f;
        workspace.InputSound = std::make_unique<CSound>(nullptr);
        workspace.InputSound->SetSampleRate(44100);
        workspace.InputSound->SetChannels(1);
        workspace.InputSound->AppendFloatSamples(voice.data(), static_cast<int>(voice.size()));
        workspace.AnalysisParams = std::make_unique<CSmsAnalysisParams>();
        workspace.SmsFile = std::make_unique<CSmsFile>();
        CSmsRegionClassifier analyzer(44100, workspace.AnalysisParams.get());
        analyzer.AnalyzeSound(workspace.InputSound.get(), workspace.SmsFile.get(), 0, nullptr);
        workspace.InputTrack = TrackReference::Of(0, 0);
    }
    // Copies the points out by value, so a list taken before a reanalysis stays unchanged whatever
    // happens to the envelope.
    std::vector<std::pair<double, float>> DefaultPitch()
    {
        CEnvelope* e = nullptr;
        workspace.AnalysisParams->GetEnvelope(AnalysisParam::DefaultPitch, &e);
        std::vector<std::pair<double, float>> points;
        for (int i = 0; i < e->GetPointCount(); ++i) {
            double x;
            float y;
            e->GetPoint(i, &x, &y);
            points.emplace_back(x, y);
        }
        return points;
    }
    CWorkspace workspace;
};

} // namespace

TEST_F(ResidualWaveWndTest, ReanalysisKeepsTheAnalysisParametersAndTakesTheNewResidual)
{
    AnalysedWorkspace a;
    CSmsTrack* input = a.workspace.FindTrack(a.workspace.InputTrack);
    ASSERT_NE(input, nullptr);
    manager.current = &a.workspace;
    // Make is not used because it would take ownership of the track, and this one belongs to the
    // workspace's SMS file.
    auto w = std::make_unique<CResidualWaveWnd>();
    w->m_ViewKind = 4;
    w->SetDataObject(input);
    Show(std::move(w));
    // The pitch envelope and the residual model are recorded first; if the command alters them
    // while it works, it must have put them back by the time it returns.
    const auto pitchBefore = a.DefaultPitch();
    const float resModelBefore = a.workspace.AnalysisParams->GetValue(AnalysisParam::ResModel, 0.0f);
    h.messages().clear();
    wnd->OnReanalyzeResidualWithPitch();
    EXPECT_TRUE(h.messages().texts().empty());
    EXPECT_EQ(a.DefaultPitch(), pitchBefore);
    EXPECT_EQ(a.workspace.AnalysisParams->GetValue(AnalysisParam::ResModel, 0.0f), resModelBefore);
    // Residual model 4 leaves residual envelopes in the frames.
    int withEnvelope = 0;
    // Each comparison adds 0 or 1, so this counts the frames holding an envelope; one such frame
    // is enough.
    for (int j = 0; j < input->GetRegion(0)->GetFrameCount(); ++j)
        withEnvelope += input->GetRegion(0)->GetFrame(j)->GetResidualEnvelope() != nullptr;
    EXPECT_GT(withEnvelope, 0);
    manager.current = &manager.workspace;
}

TEST_F(ResidualWaveWndTest, RegionReanalysisRefusesAnotherSegmentation)
{
    AnalysedWorkspace a;
    CSmsTrack* input = a.workspace.FindTrack(a.workspace.InputTrack);
    ASSERT_NE(input, nullptr);
    // The window shows a copy with one region fewer than the pitch track (kind 24: the output track).
    input->InsertRegion(0);
    // Two regions are needed so that the copy still has one to select after its last region is
    // removed.
    ASSERT_GE(input->GetRegionCount(), 2);
    CSmsTrack shown;
    input->CopyTimeRange(&shown, 1, -1, -1);
    shown.RemoveRegion(shown.GetRegionCount() - 1, 1);
    a.workspace.OutputTrack = TrackReference::Of(0, 0);
    manager.current = &a.workspace;
    auto w = std::make_unique<CResidualWaveWnd>();
    w->m_ViewKind = 24;
    w->SetDataObject(&shown);
    Show(std::move(w));
    wnd->m_RegionsShown = 1;
    wnd->SetCurrentRegion(0);
    const auto pitchBefore = a.DefaultPitch();
    // Collects the residual level of each frame in the shown track. It captures by reference, so
    // calling it again after the command reads the levels as they are then.
    const auto levels = [&] {
        std::vector<float> out;
        for (int r = 0; r < shown.GetRegionCount(); ++r)
            for (int j = 0; j < shown.GetRegion(r)->GetFrameCount(); ++j)
                out.push_back(shown.GetRegion(r)->GetFrame(j)->GetResidualLevel());
        return out;
    };
    const std::vector<float> levelsBefore = levels();
    h.messages().clear();
    wnd->OnReanalyzeResidualRegionWithPitch();
    EXPECT_EQ(h.messages().texts(),
              std::vector<std::string>{"Sinusoidal and residual track have different segmentation!"});
    // A refusal must come before any work: neither the pitch envelope in the parameters nor the
    // levels in the shown track may have moved.
    EXPECT_EQ(a.DefaultPitch(), pitchBefore);
    EXPECT_EQ(levels(), levelsBefore);
    manager.current = &manager.workspace;
}
