// The karaoke check on numpy takes of known expression (the short form of bench/karaoke_check): each
// take through the application's steps (analysis, "Open Score...", "Align with midi...", "Detect
// Expression -<= ALL =>-", the transcription), against the truth and Praat To Pitch plus a sine fit.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/WorkspaceFixture.h"
#include "support/KaraokeTakes.h"
#include "support/Peers.h"
#include "support/TempDir.h"

namespace {

using testsupport::KaraokeTakeRun;
using testsupport::TakeTruth;

std::string Script(const std::string& name)
{
    return (testsupport::sourceDir() / "tests" / "peers" / name).string();
}

// The short takes, written once for all the tests of the file.
struct Takes {
    testsupport::TempDir dir;
    TakeTruth truth;
    bool made = false;
    Takes()
    {
        const std::string python = testsupport::pythonWithModule("mido");
        if (python.empty() || testsupport::pythonWithNumpy().empty())
            return;
        made = testsupport::runPeer({python, Script("karaoke_takes.py"), dir.path().string(), "short"}).exitCode == 0 &&
               truth.Read(dir.file("truth.txt"));
    }
    std::string Wave(const std::string& take) const
    {
        for (const auto& [name, wav] : truth.takes)
            if (name == take)
                return wav;
        return "";
    }
};

const Takes& ShortTakes()
{
    static const Takes takes;
    return takes;
}

struct KaraokeTakesTest : WorkspaceFixture {
    void SetUp() override
    {
        if (testsupport::pythonWithModule("mido").empty() && !testsupport::underCI())
            GTEST_SKIP() << "python3 with numpy and mido missing";
        ASSERT_TRUE(ShortTakes().made);
        index = Create(kKaraokeWorkspace);
        run = std::make_unique<KaraokeTakeRun>(manager, *manager.GetWorkspace(index));
    }
    // The take analysed, its first reference read and aligned, and the detectors run.
    void Prepare(const std::string& take)
    {
        ASSERT_TRUE(run->Analyse(ShortTakes().Wave(take)));
        ASSERT_TRUE(run->OpenReference(ShortTakes().truth.MidisOf(take).front().path));
        run->AlignWithMidi();
        run->DetectAll();
    }
    int index = -1;
    std::unique_ptr<KaraokeTakeRun> run;
};

} // namespace

// VibratoDepth and VibratoFreq against the truth (10 %, 0.2 Hz) and against Praat's pitch with a sine
// fitted (the same tolerances); a vibrato of 20 cents is transcribed as a vibrato region of 0.3 s or
// more.
TEST_F(KaraokeTakesTest, VibratoDepthRateAndRegionAsSung)
{
    REQUIRE_PEER("praat");
    Prepare("vibrato");
    const std::vector<TakeTruth::Note> notes = ShortTakes().truth.NotesOf("vibrato");
    ASSERT_FALSE(notes.empty());
    std::string spans;
    for (const TakeTruth::Note& n : notes)
        spans += std::to_string(n.onset + 0.45) + " " + std::to_string(n.end - 0.15) + " " + std::to_string(n.a) + "\n";
    testsupport::TempDir scratch;
    const std::vector<double> peer = testsupport::runNumpy(
        "import runpy, sys\nsys.argv = ['peer', '" + ShortTakes().Wave("vibrato") + "', '" + scratch.path().string() +
            "']\nrunpy.run_path('" + Script("karaoke_vibrato_peer.py") + "')\n",
        spans);
    ASSERT_EQ(peer.size(), 2 * notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const TakeTruth::Note& n = notes[i];
        const double t0 = n.onset + 0.45, t1 = n.end - 0.15;
        const double depth = testsupport::Median(run->Feature(FindFeatureIndex("VibratoDepth"), t0, t1));
        const double rate = testsupport::Median(run->Feature(FindFeatureIndex("VibratoFreq"), t0, t1));
        const std::string name = std::to_string(n.a) + " Hz " + std::to_string(n.b) + " cents";
        EXPECT_NEAR(depth, n.b, 0.1 * n.b) << name;
        EXPECT_NEAR(rate, n.a, 0.2) << name;
        EXPECT_NEAR(depth, peer[2 * i], 0.1 * peer[2 * i]) << name;
        EXPECT_NEAR(rate, peer[2 * i + 1], 0.2) << name;
        RecordProperty("VibratoDepth_" + std::to_string(i), std::to_string(depth));
        RecordProperty("PraatDepth_" + std::to_string(i), std::to_string(peer[2 * i]));
    }
    // The narrowest and slowest vibrato (20 cents at 4.5 Hz) transcribed between short rests.
    const TakeTruth::Note& n = notes.front();
    double vibrato = 0.0;
    std::string found;
    for (const testsupport::TranscribedRegion& r :
         run->TranscribeNote(n.onset - 0.05, n.onset, n.end, n.end + 0.05, n.hz)) {
        found += " " + r.type + "/" + r.label;
        if (r.type == "vibrato")
            vibrato += std::max(0.0, std::min(r.end, n.end) - std::max(r.begin, n.onset));
    }
    EXPECT_GE(vibrato, 0.3) << found;
}

// Falls of 200 cents over 0.1 s and 1000 cents over 0.3 s stand above a FallMeasure of 0.05; steady
// notes fading out over 25 and 200 ms stay below it.
TEST_F(KaraokeTakesTest, FallsStandAboveFadeOuts)
{
    Prepare("ends");
    const std::vector<float>& fall = run->RegionTrack().sustainCurves[CExpressionRegionTrack::FallMeasure];
    int falls = 0, steady = 0;
    for (const TakeTruth::Note& n : ShortTakes().truth.NotesOf("ends")) {
        const double peak = testsupport::Largest(run->Curve(fall, n.onset, n.end + 0.2));
        if (n.kind == "fall") {
            EXPECT_GT(peak, 0.05) << n.a << " cents over " << n.b << " s";
            ++falls;
        } else if (n.kind == "steady") {
            EXPECT_LT(peak, 0.05) << "fade-out over " << n.a << " s";
            ++steady;
        }
    }
    EXPECT_EQ(falls, 2);
    EXPECT_EQ(steady, 2);
}

// Score matching of detached and legato melodies: onsets within 20 ms of the sung ones with the
// reference as sung; with the reference's onsets moved by up to 0.3 s, each timing offset within 30 ms
// of the truth and of its sign.
TEST_F(KaraokeTakesTest, MelodiesAreMatchedAtTheirSungOnsets)
{
    for (const std::string take : {"detached", "legato"}) {
        ASSERT_TRUE(run->Analyse(ShortTakes().Wave(take)));
        const std::vector<TakeTruth::Note> notes = ShortTakes().truth.NotesOf(take);
        for (const TakeTruth::Midi& midi : ShortTakes().truth.MidisOf(take)) {
            ASSERT_TRUE(run->OpenReference(midi.path));
            run->AlignWithMidi();
            run->DetectAll();
            const auto sung = run->SungNotes();
            ASSERT_EQ(sung.size(), notes.size()) << midi.path;
            for (std::size_t i = 0; i < notes.size(); ++i) {
                const std::string name =
                    take + " note " + std::to_string(i) + " moved " + std::to_string(midi.shifts[i]);
                EXPECT_NEAR(sung[i]->begin, notes[i].onset, 0.02) << name;
                if (midi.shifts[i] != 0.0) {
                    EXPECT_NEAR(sung[i]->timingOffset, -midi.shifts[i], 0.03) << name;
                    EXPECT_LT(sung[i]->timingOffset * midi.shifts[i], 0.0) << name;
                }
            }
        }
    }
}
