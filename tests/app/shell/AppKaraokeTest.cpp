// The karaoke workspace through the real application object and its menus: the workspace opens,
// user scores are saved in both formats and reopen with the same notes and regions, bad choices are
// refused with their messages, and "Open Score..." reads a MIDI melody and a user score.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app/shell/Lumeros2App.h"
#include "karaoke/ExpressionModel.h"
#include "karaoke/ExpressionRegionTrack.h"
#include "karaoke/ExpressionScore.h"
#include "karaoke/KaraokeScore.h"
#include "karaoke/windows/KaraokePitchWnd.h"
#include "platform/qt/Harness.h"
#include "resources/Resources.h"
#include "score/MidiFile.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "support/KaraokeApp.h"
#include "support/Peers.h"
#include "support/TempDir.h"

using namespace platform;
namespace ui = platform::testing;
namespace cmd = resources::command;

namespace {

using testsupport::KaraokeApp;

// Drives the karaoke workspace by choosing menu commands and reading back the workspace's scores,
// windows and message boxes. Each test starts its own KaraokeApp and queues the answers for file
// choosers before the command that opens them, because the command runs to its end inside
// chooseMenuItem. Index 1 of the workspace arrays holds the user's side and index 3 the reference.
// SungScore builds the fixed score that the file tests save or load, and ExpectSame compares the
// result with a fresh copy of it. The window tests analyse a sung take, load a melody, and then
// check captions, menu ticks and pixels.
CExpressionScore SungScore()
{
    CExpressionScore score;
    score.SetNoteCount(3);
    const char* types[] = {"Silence", "note", "note"};
    // The notes touch: they begin at 0, 0.4 and 0.8 s, with pitches 200, 300 and 400, so the score
    // ends at 1.2 s.
    for (int i = 0; i < 3; ++i) {
        score.Note(i).type = types[i];
        score.Note(i).begin = 0.4 * i;
        score.Note(i).duration = 0.4;
        score.Note(i).pitch = 200.0f + 100.0f * i;
        score.Note(i).energy = -15.0f;
    }
    // The region is filled in before it is moved, because the note owns it after AddRegion and the
    // local pointer is empty.
    auto add = [&](int note, int type, int label, double begin, double end) {
        auto region = std::make_unique<CExpressionRegion>(type, label);
        region->begin = begin;
        region->end = end;
        score.Note(note).AddRegion(std::move(region));
    };
    add(0, 5, 1, 0.0, 0.4);
    add(1, 0, 4, 0.4, 0.5);
    add(1, 1, 2, 0.5, 0.8);
    // This region begins at 0.7 s, before its note begins at 0.8 s, and overlaps the last region
    // of note 1, so the formats also have to carry a region that reaches outside its note.
    add(2, 4, 6, 0.7, 0.9);
    add(2, 1, 1, 0.9, 1.1);
    add(2, 3, 2, 1.1, 1.2);
    return score;
}

// Values are compared with small tolerances because b may be the computed original while a has
// been through a file. A failed ASSERT leaves this function but not the calling test, which goes
// on with its next step.
void ExpectSame(const CExpressionScore& a, const CExpressionScore& b)
{
    ASSERT_EQ(a.GetNoteCount(), b.GetNoteCount());
    for (int i = 0; i < a.GetNoteCount(); ++i) {
        EXPECT_EQ(a.Note(i).type, b.Note(i).type);
        EXPECT_NEAR(a.Note(i).begin, b.Note(i).begin, 1e-6);
        EXPECT_NEAR(a.Note(i).pitch, b.Note(i).pitch, 1e-4);
        // Equal counts are required before the inner loop, which uses a's count to index the
        // regions of b.
        ASSERT_EQ(a.Note(i).regionCount, b.Note(i).regionCount) << i;
        for (int r = 0; r < a.Note(i).regionCount; ++r) {
            EXPECT_EQ(a.Note(i).Region(r)->typeIndex, b.Note(i).Region(r)->typeIndex);
            EXPECT_EQ(a.Note(i).Region(r)->labelIndex, b.Note(i).Region(r)->labelIndex);
            EXPECT_NEAR(a.Note(i).Region(r)->end, b.Note(i).Region(r)->end, 1e-6);
        }
    }
}

} // namespace

// Each format is written, the score in memory is cut down, and the file is read back, so the match
// has to come from the file. Refused files follow the loop because they need a full score in place
// to show that nothing changed.
TEST(AppKaraoke, UserScoresSavedInBothFormatsReopenWithTheSameNotesAndRegions)
{
    KaraokeApp k;
    testsupport::TempDir dir;
    CWorkspace& ws = k.Workspace();
    ASSERT_EQ(ws.WorkspaceType, kKaraokeWorkspace);
    const std::vector<std::string> titles = k.Frame().menuTitles();
    EXPECT_NE(std::find(titles.begin(), titles.end(), "Karaoke Files(K)"), titles.end());

    // Nothing to save yet.
    EXPECT_TRUE(k.Frame().chooseMenuItem(cmd::kSaveUserScore));
    EXPECT_EQ(k.h.messages().texts().back(), "There is no score or nRegions == 0!");

    *ws.KaraokeScores[1] = SungScore();
    // Each row pairs a save command with the open command of the same format. The two file names
    // differ, so take2.seg is still there after the loop for the wrong-format check.
    const struct {
        int save, open;
        const char* file;
    } formats[] = {{cmd::kSaveUserScoreV2, cmd::kOpenUserScoreV2, "take2.seg"},
                   {cmd::kSaveUserScore, cmd::kOpenUserScore, "take1.seg"}};
    for (const auto& f : formats) {
        *ws.KaraokeScores[1] = SungScore();
        k.h.prompts().expect("Save Karaoke User Score file", dir.file(f.file));
        ASSERT_TRUE(k.Frame().chooseMenuItem(f.save));
        ASSERT_TRUE(std::filesystem::exists(dir.file(f.file))) << f.file;
        // Without this cut the comparison below would also pass if the open command did nothing.
        ws.KaraokeScores[1]->SetNoteCount(1);
        k.h.prompts().expect("Open Karaoke User Score file", dir.file(f.file));
        ASSERT_TRUE(k.Frame().chooseMenuItem(f.open));
        ExpectSame(*ws.KaraokeScores[1], SungScore());
    }
    // The version 2.0 file is no first-format file: reading it that way is refused and changes nothing.
    k.h.prompts().expect("Open Karaoke User Score file", dir.file("take2.seg"));
    // The menu choice succeeds and the refusal shows in the last message, which contains the file
    // name. The score is then compared again to prove that a failed read does not leave it half
    // filled.
    ASSERT_TRUE(k.Frame().chooseMenuItem(cmd::kOpenUserScore));
    EXPECT_NE(k.h.messages().texts().back().find("take2.seg is damaged"), std::string::npos);
    ExpectSame(*ws.KaraokeScores[1], SungScore());

    // The answer may be queued before the file exists, since the path is not used until the
    // command runs.
    k.h.prompts().expect("Open Karaoke User Score file", dir.file("take.txt"));
    testsupport::writeFileBytes(dir.file("take.txt"), "1\n");
    ASSERT_TRUE(k.Frame().chooseMenuItem(cmd::kOpenUserScoreV2));
    EXPECT_EQ(k.h.messages().texts().back(), "You should load a user score file | *.seg");

    // Frame pitches of the user analysis.
    ws.KaraokeFiles[1] = std::make_unique<CSmsFile>();
    k.h.prompts().expect("Save Karaoke User Score file", dir.file("pitches.txt"));
    ASSERT_TRUE(k.Frame().chooseMenuItem(cmd::kSaveMiscellaneous));
    EXPECT_TRUE(std::filesystem::exists(dir.file("pitches.txt")));
}

// The same menu command is used three times: with no sound loaded, with a MIDI file and with a
// user score. The second and third runs share one workspace, so the last checks also show what
// loading a user score removes from the MIDI run.
TEST(AppKaraoke, OpenScoreReadsAMidiMelodyAndAUserScore)
{
    KaraokeApp k;
    testsupport::TempDir dir;
    CWorkspace& ws = k.Workspace();
    EXPECT_TRUE(k.Frame().chooseMenuItem(cmd::kKaraokeOpenScore));
    EXPECT_EQ(k.h.messages().texts().back(), "First you must load user or reference data");
    // The 3 s length matters later: it is the point where the second melody note is cut.
    k.GiveUserSound(3.0);

    // Two notes of 0.5 s at 120 beats per minute (480 ticks per quarter), the second cut at 3 s.
    CMidiFile midi;
    // The melody is the last track of a karaoke file.
    const int t = midi.AddTrack();
    midi.MakeAbsoluteTicks();
    // A quarter note is 480 ticks and lasts 500000 microseconds, so seconds are ticks / 960. The
    // events at 480, 960, 1920 and 3360 fall at 0.5, 1.0, 2.0 and 3.5 s.
    midi.SetTicksPerQuarterNote(480);
    midi.SetTempo(500000);
    // Status 0x90 starts a note and 0x80 ends it. Key 69 is A4 at 440 Hz and key 72 is C5 at
    // 523.25 Hz, the frequency expected of the second note below.
    midi.GetTrack(t)->Append(CMidiEvent(480, t, 0x90, 69, 100));
    midi.GetTrack(t)->Append(CMidiEvent(960, t, 0x80, 69, 0));
    midi.GetTrack(t)->Append(CMidiEvent(1920, t, 0x90, 72, 100));
    midi.GetTrack(t)->Append(CMidiEvent(3360, t, 0x80, 72, 0));
    // This writer reports success with 1, unlike WriteUserScore below, which returns 0.
    ASSERT_EQ(midi.Write(dir.file("melody.mid").c_str()), 1);
    k.h.prompts().expect("Open MIDI file with reference melody", dir.file("melody.mid"));
    ASSERT_TRUE(k.Frame().chooseMenuItem(cmd::kKaraokeOpenScore));
    ASSERT_NE(ws.KaraokeReferenceNotes, nullptr);
    const CKaraokeScore& table = *ws.KaraokeReferenceNotes;
    // rest, note, rest, note (cut at 3 s), final rest
    ASSERT_EQ(table.GetNoteCount(), 5);
    // The rows run 0 to 0.5, 0.5 to 1, 1 to 2, 2 to 3 and 3 to 3 s. The second note would last 1.5
    // s by its events and keeps 1.0 s after the cut.
    EXPECT_NEAR(table.Note(1).begin, 0.5, 1e-6);
    EXPECT_NEAR(table.Note(3).duration, 1.0, 1e-5);
    EXPECT_NEAR(table.Note(3).frequency, 523.25f, 0.01f);
    // The final rest has no length: the expression scores leave it out.
    const CExpressionScore& exact = *ws.KaraokeScores[3];
    ASSERT_EQ(exact.GetNoteCount(), 4);
    EXPECT_EQ(exact.Note(0).type, "Silence");
    EXPECT_EQ(exact.Note(1).type, "note");
    // The source index leads from an expression note back to its row in the table; both are 3 here
    // because the row left out is the last one.
    EXPECT_EQ(exact.Note(3).sourceIndex, 3);
    const CExpressionScore& grid = *ws.KaraokeScores[1];
    ASSERT_EQ(grid.GetNoteCount(), 4);
    // The comparison is exact on purpose: a note has to end on the very value where the next
    // begins, with no rounding gap. The bound i + 1 leaves out the last note, which has no
    // follower.
    for (int i = 0; i + 1 < grid.GetNoteCount(); ++i)
        EXPECT_EQ(grid.Note(i).begin + grid.Note(i).duration, grid.Note(i + 1).begin);
    const CSmsTrack* model = ws.KaraokeFiles[3]->GetTrack(0, 0);
    ASSERT_NE(model, nullptr);
    EXPECT_GT(model->GetRegion(0)->GetFrameCount(), 0);

    // A user score as reference.
    const CExpressionModel names;
    ASSERT_EQ(SungScore().WriteUserScore(dir.file("ref.seg"), &names), 0);
    // The chooser keeps its MIDI title although a .seg file is given, so one prompt serves both
    // kinds of file.
    k.h.prompts().expect("Open MIDI file with reference melody", dir.file("ref.seg"));
    ASSERT_TRUE(k.Frame().chooseMenuItem(cmd::kKaraokeOpenScore));
    ExpectSame(*ws.KaraokeScores[3], SungScore());
    // The user's notes and the note table came from the MIDI melody, so neither may outlive the
    // change to another reference.
    EXPECT_EQ(ws.KaraokeScores[1]->GetNoteCount(), 0);
    EXPECT_EQ(ws.KaraokeReferenceNotes, nullptr);
}

// The window is checked first by its pixels and then by its effect on the user's score. The melody
// places C5 at 0.5 s while the take sings it at 0.7 s, and that difference makes the alignment
// visible.
TEST(AppKaraoke, KaraokePitchOpensFromTheViewMenuAndAlignsTheUserNotesOntoTheTake)
{
    REQUIRE_PEER("sox");
    KaraokeApp k;
    testsupport::TempDir dir;
    CWorkspace& ws = k.Workspace();
    // A fatal failure inside a helper returns from the helper alone; this wrapper makes it stop
    // the test as well.
    ASSERT_NO_FATAL_FAILURE(k.AnalyseSungTake(dir));
    ASSERT_NO_FATAL_FAILURE(k.OpenMelody(dir));

    // View > Karaoke Pitch.
    ASSERT_TRUE(k.Frame().chooseMenuItem(197));
    k.h.pump();
    auto* pitch = dynamic_cast<CKaraokePitchWnd*>(ws.GetView(64));
    ASSERT_NE(pitch, nullptr);
    // A result of 0 from rfind with start 0 means that the caption begins with this text; what
    // follows the prefix is left open.
    EXPECT_EQ(pitch->m_CaptionText.rfind("PITCH - User: ", 0), 0u);
    const platform::Image image = pitch->Surface()->snapshot();
    const PlotPane& pane = pitch->m_Panes[0];
    int red = 0;
    for (int y = pane.PlotRect.top; y < pane.PlotRect.bottom; ++y)
        for (int x = pane.PlotRect.left; x < pane.PlotRect.right; ++x)
            red += image.pixel(x, y) == pitch->DrawingColour(9);
    // A curve drawn across the pane gives about one pixel or more per column, so the count has to
    // exceed half the columns.
    EXPECT_GT(red, pane.PlotRect.width() / 2);

    // Align with midi: the user's C5 note begins where the take sings it (0.7 s), not at 0.5 s.
    int c5 = -1;
    // The index is searched for before the alignment and used again after it, so the check relies
    // on the alignment keeping the notes in their places.
    for (int i = 0; i < ws.KaraokeScores[1]->GetNoteCount(); ++i)
        if (std::fabs(ws.KaraokeScores[1]->Note(i).pitch - 523.25f) < 1.0f)
            c5 = i;
    ASSERT_GE(c5, 0);
    EXPECT_NEAR(ws.KaraokeScores[1]->Note(c5).begin, 0.5, 0.02);
    pitch->onCommand(CKaraokePitchWnd::kAlignWithMidi);
    k.h.pump();
    // The accepted range is 0.64 to 0.76 s, which leaves out the unaligned start at 0.5 s.
    EXPECT_NEAR(ws.KaraokeScores[1]->Note(c5).begin, 0.7, 0.06);

    // Detect Expression ALL runs on the aligned score.
    pitch->onCommand(CKaraokePitchWnd::kDetectAll);
    k.h.pump();
}

// The six views open first, with no detector results, and the pitch window then runs the detectors
// while they are open. That order is what lets the scoop-up view be seen both with its notice and
// without it.
TEST(AppKaraoke, ExpressionViewsAndTheEnergyWindowOpenFromTheViewMenuAndRedrawAfterTheDetectors)
{
    REQUIRE_PEER("sox");
    KaraokeApp k;
    testsupport::TempDir dir;
    CWorkspace& ws = k.Workspace();
    ASSERT_NO_FATAL_FAILURE(k.AnalyseSungTake(dir));
    ASSERT_NO_FATAL_FAILURE(k.OpenMelody(dir));
    const struct {
        int command, kind;
        const char* caption;
    } views[] = {{198, 65, "ENERGY - User: "},
                 {9262, 67, "TIMING - User: "},
                 {9253, 68, "SCOOP UPS - User: "},
                 {9260, 69, "FALL DOWNS - User: "},
                 {9231, 70, "PITCH DEPENDANT ON PHONETICS CHANGES - User: "},
                 {9274, 71, "VIBRATO - User: "}};
    for (const auto& v : views) {
        ASSERT_TRUE(k.Frame().chooseMenuItem(v.command)) << v.command;
        k.h.pump();
        CChildWnd* view = ws.GetView(v.kind);
        ASSERT_NE(view, nullptr) << v.kind;
        EXPECT_EQ(view->m_CaptionText.rfind(v.caption, 0), 0u) << view->m_CaptionText;
        const unsigned state = ws.Menu.state(v.command);
        // A state of 0xFFFFFFFF has bit 0x8 set too, so without the first comparison a missing
        // item would pass as a ticked one.
        EXPECT_TRUE(state != 0xFFFFFFFFu && (state & 0x8) != 0) << v.command;
    }
    EXPECT_TRUE(k.h.messages().texts().empty());
    // Before the detectors the scoop-up view shows its notice inside the pane: white text.
    const auto white = [&](int kind) {
        CChildWnd* view = ws.GetView(kind);
        const platform::Image image = view->Surface()->snapshot();
        const platform::Rect r = view->m_Panes[0].PlotRect;
        int n = 0;
        for (int y = r.top + 8; y < r.top + 30; ++y)
            for (int x = r.left; x < r.right; ++x)
                n += image.pixel(x, y) == platform::Colour::rgb(255, 255, 255);
        return n;
    };
    EXPECT_GT(white(68), 10);

    // The pitch window's detectors post 0x8322 to every view: the notice goes.
    ASSERT_TRUE(k.Frame().chooseMenuItem(197));
    k.h.pump();
    auto* pitch = dynamic_cast<CKaraokePitchWnd*>(ws.GetView(64));
    ASSERT_NE(pitch, nullptr);
    // Alignment comes before detection, so the detectors work on notes that lie where the take
    // sings them.
    pitch->onCommand(CKaraokePitchWnd::kAlignWithMidi);
    pitch->onCommand(CKaraokePitchWnd::kDetectAll);
    k.h.pump();
    EXPECT_FALSE(ws.KaraokeRegionTracks[1]->attackCurves[5].empty());
    EXPECT_EQ(white(68), 0);

    // A view command closes its open view; command 9273 opens all five again.
    ASSERT_TRUE(k.Frame().chooseMenuItem(9262));
    k.h.pump();
    EXPECT_EQ(ws.GetView(67), nullptr);
    // Four of the five views are still open here and kind 67 is closed, so the command has to add
    // the missing one without closing the rest.
    ASSERT_TRUE(k.Frame().chooseMenuItem(9273));
    k.h.pump();
    for (int kind = 67; kind <= 71; ++kind)
        EXPECT_NE(ws.GetView(kind), nullptr) << kind;
}

// Unlike the single view commands, command 9273 does not toggle. Running it twice separates the
// two behaviours, since a toggle would leave the views closed after the second round.
TEST(AppKaraoke, ExpressionAllFromTheViewMenuOpensTheFiveViewsAndAgainKeepsThemOpen)
{
    REQUIRE_PEER("sox");
    KaraokeApp k;
    testsupport::TempDir dir;
    CWorkspace& ws = k.Workspace();
    // The item stands on the View menu right after the five expression views.
    const std::vector<std::string> titles = k.Frame().menuTitles();
    const auto view = std::find(titles.begin(), titles.end(), "&View");
    ASSERT_NE(view, titles.end());
    // The distance from the first title is the menu's position, which menuItemTexts takes to pick
    // the menu.
    const std::vector<std::string> items = k.Frame().menuItemTexts(static_cast<int>(view - titles.begin()));
    const auto vibratos = std::find(items.begin(), items.end(), " * Karaoke EXPRESSION: Vibratos");
    ASSERT_NE(vibratos, items.end());
    // The next element is read below, so the list must not end at the vibrato item.
    ASSERT_NE(vibratos + 1, items.end());
    EXPECT_EQ(*(vibratos + 1), "Karaoke EXPRESSION: ** ALL **");

    ASSERT_NO_FATAL_FAILURE(k.AnalyseSungTake(dir));
    ASSERT_NO_FATAL_FAILURE(k.OpenMelody(dir));
    const struct {
        int command, kind;
        const char* caption;
    } views[] = {{9262, 67, "TIMING - User: "},
                 {9253, 68, "SCOOP UPS - User: "},
                 {9260, 69, "FALL DOWNS - User: "},
                 {9231, 70, "PITCH DEPENDANT ON PHONETICS CHANGES - User: "},
                 {9274, 71, "VIBRATO - User: "}};
    // Twice: the second time opens nothing new and closes nothing.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(k.Frame().chooseMenuItem(9273));
        k.h.pump();
        for (const auto& v : views) {
            CChildWnd* opened = ws.GetView(v.kind);
            ASSERT_NE(opened, nullptr) << v.kind;
            EXPECT_EQ(opened->m_CaptionText.rfind(v.caption, 0), 0u) << opened->m_CaptionText;
            EXPECT_TRUE(opened->Surface()->isVisible()) << v.kind;
            const unsigned state = ws.Menu.state(v.command);
            EXPECT_TRUE(state != 0xFFFFFFFFu && (state & 0x8) != 0) << v.command;
        }
    }
    EXPECT_TRUE(k.h.messages().texts().empty());
    // Each view's own command still closes it.
    ASSERT_TRUE(k.Frame().chooseMenuItem(9253));
    k.h.pump();
    EXPECT_EQ(ws.GetView(68), nullptr);
    EXPECT_NE(ws.GetView(67), nullptr);
}
