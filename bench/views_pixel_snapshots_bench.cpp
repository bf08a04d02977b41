// Not a timing: the pixels of the waveform pane (a 10-minute espeak-ng voice at many zooms and
// offsets) and of the karaoke scoop-up, fall-down, phonetic-pitch, energy and pitch views (a 3-minute
// sung take made with espeak-ng and sox, at many mappings), written as raw files to $SNAP_DIR. Run it from two builds
// and compare the directories (cmp) to check that a change of the drawing code leaves every pixel.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "KaraokeBenchWorkspace.h"
#include "karaoke/ExpressionHeuristics.h"
#include "karaoke/ExpressionRegionTrack.h"
#include "karaoke/ScoreMatcher.h"
#include "karaoke/windows/KaraokeEnergyWnd.h"
#include "karaoke/windows/KaraokeFallDownsWnd.h"
#include "karaoke/windows/KaraokePhoneticPitchWnd.h"
#include "karaoke/windows/KaraokePitchWnd.h"
#include "karaoke/windows/KaraokeScoopUpsWnd.h"
#include "karaoke/windows/KaraokeVibratosWnd.h"
#include "platform/qt/ImagePainter.h"
#include "platform/qt/PlotSurface.h"
#include "smsmodel/Sound.h"
#include "views/WaveWnd.h"

// POSIX leaves this declaration to the program; Run passes it on so that the child gets this
// process's environment.
extern char** environ;

namespace {

// Runs a program found through PATH and waits for it; true only for a normal exit with status 0.
// No shell is involved, so spaces in an argument need no quoting. argv is a copy because
// posix_spawnp wants mutable char pointers, and these strings stay alive until the call returns.
// It must not be empty, as args[0] names the program.
bool Run(std::vector<std::string> argv)
{
    std::vector<char*> args;
    for (std::string& a : argv)
        args.push_back(a.data());
    // The argument array has to end with a null pointer.
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Sends the child's stderr to /dev/null; its stdout still goes where ours goes.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The audio stays here between runs, so two builds draw the same samples. A finished file is
// reused as it is: after changing how one is made, delete it, or the old sound is still drawn.
const std::string kMaterial = "/tmp/lumeros_pixel_snapshots";

// Writes bare pixels, 4 bytes each, with no header: a 1700 x 450 image gives 3,060,000 bytes.
// SNAP_DIR must be set, which main checks before anything is drawn.
void Dump(const platform::Image& image, const std::string& name)
{
    const std::string dir = std::getenv("SNAP_DIR");
    std::filesystem::create_directories(dir);
    std::ofstream out(dir + "/" + name + ".raw", std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.bits()), static_cast<std::streamsize>(image.width()) * image.height() * 4);
}

// Ten minutes of espeak-ng speech at 44.1 kHz.
std::string TenMinuteSpeech()
{
    const std::string path = kMaterial + "/speech600.wav";
    if (std::filesystem::exists(path))
        return path;
    std::filesystem::create_directories(kMaterial);
    std::string text;
    for (int i = 0; i < 120; ++i)
        text += "The quick brown fox jumps over the lazy dog, while seven singers hum a long and winding tune. ";
    const std::string raw = kMaterial + "/speech22.wav";
    // The results of both commands are ignored here; a missing file shows up when the caller opens
    // the sound.
    Run({"espeak-ng", "-w", raw, text});
    Run({"sox", raw, "-r", "44100", "-b", "16", path, "trim", "0", "600"});
    return path;
}

void WaveSnapshots()
{
    CSound sound(TenMinuteSpeech().c_str());
    if (sound.Open(1) != 0) {
        std::printf("no speech\n");
        return;
    }
    std::printf("speech: %d samples\n", sound.GetSampleCount());
    const int W = 1600, H = 400;
    CWaveWnd wnd;
    wnd.SetSoundObject(&sound, nullptr);
    // This window is never created or laid out, so its rectangles are set by hand. The plot with
    // its bands ends at x = 1640 and y = 428, inside the 1700 x 450 image.
    wnd.m_Panes[0].PlotRect = platform::Rect{40, 13, 40 + W, 13 + H};
    wnd.m_Panes[0].XBandRect = platform::Rect{40, 13 + H, 40 + W, 28 + H};
    wnd.m_Panes[0].YBandRect = platform::Rect{0, 13, 40, 13 + H};
    const int n = sound.GetSampleCount();
    // Samples per pixel, where 0 stands for the whole sound at zoom 1. The 15 other values at 5
    // offsets each, plus that one, make 76 images.
    const double spps[] = {0, 5000, 1000, 250, 201, 200, 199, 150, 100, 50, 22, 21, 20, 19, 10, 2};
    const double offsets[] = {0.0, 0.013, 0.25, 0.6181, 0.97};
    // Numbers the files and also picks the vertical zoom and the selection, so adding or moving a
    // list entry renames and alters the images after it. Compare only builds with the same lists.
    int k = 0;
    for (const double spp : spps)
        for (const double off : offsets) {
            // The whole-sound view ignores the offset, so it is drawn once.
            if (spp == 0 && off > 0)
                continue;
            platform::Image image(1700, 450);
            platform::ImagePainter painter(image);
            PlotPane& p = wnd.m_Panes[0];
            // The pane shows n / XZoom samples. For 26,460,000 samples at 1000 per pixel the zoom
            // is 26,460,000 / 1,600,000, about 16.5, which leaves 1,600,000 samples for 1600
            // pixels.
            p.XZoom = spp > 0 ? n / (spp * W) : 1.0;
            p.XOffset = spp > 0 ? off : 0.0;
            p.YZoom = k % 3 == 0 ? 1.0 : 3.0;
            wnd.m_SelectionPresent = k % 4 == 1;
            wnd.m_SelXStart = off * n / 44100.0 + 1.0;
            wnd.m_SelXEnd = off * n / 44100.0 + 30.0;
            wnd.SetDrawMode(CChildWnd::kDrawFull);
            wnd.DrawPane(&painter, &p, false);
            Dump(image, "wave_" + std::to_string(k++));
        }
    std::printf("wave snapshots: %d\n", k);
}

// A note and its rest average 0.55 + 0.07 s, so 290 of them last about 180 s.
constexpr int kNotes = 290;

// A 3-minute sung take: espeak-ng vowels moved to the notes' pitches by sox, with rests.
std::string SungTake(std::vector<testsupport::TakeNote>* notes, double T)
{
    // The fixed seed repeats the same notes on each run with the same standard library. They are
    // drawn even when the take already exists, because the caller needs the list that belongs to
    // the stored audio.
    std::mt19937 random(94);
    std::uniform_real_distribution<double> dur(0.35, 0.75), rest(0.02, 0.12), pitch(-700.0, 500.0);
    std::vector<double> rests, durations, cents;
    for (int i = 0; i < kNotes; ++i) {
        rests.push_back(rest(random));
        durations.push_back(dur(random));
        // Rounds to whole semitones: -437 becomes -400.
        cents.push_back(std::round(pitch(random) / 100.0) * 100.0);
    }
    double t = 0.0;
    for (int i = 0; i < kNotes; ++i) {
        t += rests[i];
        // Times become frame numbers, and the last frame is inclusive, hence the - 1. With T at
        // 5.805 ms, a note from 0.05 to 0.55 s gets frames 9 to 94. The pitch is stored in cents
        // from 440 Hz, so 300 cents above 220 Hz becomes -900.
        notes->push_back({static_cast<int>(t / T + 0.5), static_cast<int>((t + durations[i]) / T + 0.5) - 1,
                          static_cast<float>(cents[i] + 1200.0 * std::log2(220.0 / 440.0))});
        t += durations[i];
    }
    const std::string path = kMaterial + "/take.wav";
    if (std::filesystem::exists(path))
        return path;
    std::filesystem::create_directories(kMaterial);
    const std::string raw = kMaterial + "/vowel22.wav";
    Run({"espeak-ng", "-w", raw, "-s", "60", "-p", "30", "aaaaaaa"});
    std::vector<std::string> parts;
    for (int i = 0; i < kNotes; ++i) {
        const std::string r = kMaterial + "/rest" + std::to_string(i) + ".wav";
        Run({"sox", "-n", "-r", "44100", "-b", "16", "-c", "1", r, "trim", "0", std::to_string(rests[i])});
        // Each note is cut from the same vowel, starting 0.1 s in, and faded at both ends so that
        // it meets the rests in silence.
        const std::string v = kMaterial + "/note" + std::to_string(i) + ".wav";
        // espeak's vowel near 110 Hz at pitch 30: move to 220 Hz + cents.
        Run({"sox", raw, "-r", "44100", "-b", "16", v, "pitch", std::to_string(1200 + cents[i]), "trim", "0.1",
             std::to_string(durations[i]), "fade", "0.005", std::to_string(durations[i]), "0.03"});
        parts.push_back(r);
        parts.push_back(v);
    }
    // Given several inputs, sox joins them in order and writes to the last name. They need a
    // common rate and channel count, which is why the rests are made at 44100 Hz in mono.
    std::vector<std::string> args = {"sox"};
    args.insert(args.end(), parts.begin(), parts.end());
    args.push_back(path);
    Run(args);
    return path;
}

// The tool buttons of a view: the expression views count theirs, the pitch window has a fixed row.
template <class Wnd> int ButtonsOf(const Wnd& view)
{
    // The branch not taken is discarded at compile time, so kButtonCount need only exist in
    // windows without ButtonCount().
    if constexpr (requires { view.ButtonCount(); })
        return view.ButtonCount();
    else
        return Wnd::kButtonCount;
}

// Opens one view, draws it under each mapping and closes it again, so the allOn pass starts from a
// new window and not from the state of the default pass. kind must be the slot that belongs to
// Wnd, as it is used both to open the view and to release it.
template <class Wnd> void ViewSnapshots(karaoke_bench::Workspace& b, int kind, const std::string& name, bool allOn)
{
    Wnd& view = b.Open<Wnd>(kind);
    if (allOn)
        for (int i = 0; i < ButtonsOf(view); ++i)
            if (!view.ButtonDown(i))
                view.OnToolButton(0, i);
    // The user's curve picked (drawn thick) in the windows that pick one.
    if constexpr (requires { view.SelectedTrack; })
        view.SelectedTrack = allOn ? 2 : 0;
    b.h->pump();
    PlotPane& p = view.m_Panes[0];
    struct Mapping {
        double xZoom, xOffset, yZoom, yOffset;
        bool selection;
    };
    const Mapping mappings[] = {{1, 0, 1, 0, false},     {1.25, 0, 1, 0, false},    {4, 0.1, 1, 0, false},
                                {4, 0.3, 1, 0, true},    {4, 0.6, 1.25, 0, false},  {30, 0.5, 1, 0, false},
                                {30, 0.51, 2, 0.2, true}, {200, 0.42, 1, 0, false}, {1, 0, 3, 0.1, false},
                                {1.7, 0.2, 0.8, -0.1, false}};
    int k = 0;
    for (const Mapping& m : mappings) {
        p.XZoom = m.xZoom;
        p.XOffset = m.xOffset;
        p.YZoom = m.yZoom;
        p.YOffset = m.yOffset;
        view.m_SelectionPresent = m.selection;
        // Shifts with k, but shows only where the mapping asks for a selection: 23 to 103 for the
        // fourth and 26 to 106 for the seventh.
        view.m_SelXStart = 20.0 + k;
        view.m_SelXEnd = 100.0 + k;
        // The mapping has to be set before the redraw, and the events pumped before the snapshot,
        // or the image could still show the previous mapping.
        view.RedrawAll();
        b.h->pump();
        Dump(view.Surface()->snapshot(), name + (allOn ? "_all_" : "_def_") + std::to_string(k++));
    }
    // view and p refer into the released window and must not be used from here on.
    b.ws->Views[static_cast<std::size_t>(kind)].reset();
    b.h->pump();
}

void KaraokeSnapshots()
{
    karaoke_bench::Workspace b;
    CWorkspace& ws = *b.ws;
    std::vector<testsupport::TakeNote> notes;
    // The notes are placed in frames of this length before the analysis has run. The period
    // printed below should agree with it, about 0.0058, or the notes would drift away from the
    // sound.
    const double T = 256.0 / 44100.0;
    const std::string path = SungTake(&notes, T);
    CSound sound(path.c_str());
    if (sound.Open(1) != 0) {
        std::printf("no take\n");
        return;
    }
    std::printf("take: %.1f s\n", sound.GetSampleCount() / 44100.0);
    ws.KaraokeFiles[1].reset();
    b.manager->AnalyzeKaraokeSound(&ws, &sound, &ws.KaraokeFiles[1]);
    ws.KaraokeFiles[0].reset();
    b.manager->AnalyzeKaraokeSound(&ws, &sound, &ws.KaraokeFiles[0]);
    // Points into KaraokeFiles[1], so that slot must not be replaced while the track is in use.
    const CSmsTrack* track = ws.KaraokeFiles[1]->GetTrack(0, 0);
    const int F = track->GetRegion(0)->GetFrameCount();
    std::printf("frames %d period %g\n", F, track->GetFramePeriod());
    *ws.KaraokeScores[3] = testsupport::MakeKaraokeReference(notes, F, track->GetFramePeriod());
    // Starts as an empty score and is filled from score 3. This has to precede the matcher and the
    // detectors, which take both scores.
    ws.KaraokeScores[1] = std::make_unique<CExpressionScore>();
    ws.KaraokeScores[3]->ExtractRange(ws.KaraokeScores[1].get(), false, -1, -1);
    CScoreMatcher matcher;
    matcher.Match(track, ws.KaraokeScores[3].get(), ws.KaraokeScores[1].get());
    ws.KaraokeHeuristics->DetectAll(track, ws.KaraokeScores[3].get(), ws.KaraokeScores[1].get());
    ws.KaraokeHeuristics->DetectPitchChangesOnPhonetics(track, ws.KaraokeScores[1].get());
    const CExpressionRegionTrack& regions = *ws.KaraokeRegionTracks[1];
    std::printf("curves: attack %zu sustain %zu track %zu\n", regions.attackCurves[0].size(),
                regions.sustainCurves[0].size(), regions.trackCurves[0].size());
    for (bool allOn : {false, true}) {
        ViewSnapshots<CKaraokeScoopUpsWnd>(b, 68, "scoop", allOn);
        ViewSnapshots<CKaraokeFallDownsWnd>(b, 69, "fall", allOn);
        ViewSnapshots<CKaraokePhoneticPitchWnd>(b, 70, "phon", allOn);
        ViewSnapshots<CKaraokeEnergyWnd>(b, 65, "energy", allOn);
        ViewSnapshots<CKaraokePitchWnd>(b, 64, "pitch", allOn);
    }
}

} // namespace

int main()
{
    // Set before a harness exists; the final 0 keeps a platform the user has already chosen.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (!std::getenv("SNAP_DIR")) {
        std::fprintf(stderr, "usage: SNAP_DIR=<directory> %s\n", "views_pixel_snapshots_bench");
        return 1;
    }
    {
        // The inner scope destroys this harness before KaraokeSnapshots builds its own workspace.
        platform::testing::Harness h;
        WaveSnapshots();
    }
    KaraokeSnapshots();
    return 0;
}
