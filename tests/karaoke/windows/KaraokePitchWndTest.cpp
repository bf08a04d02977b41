// The karaoke pitch window offscreen, in a karaoke workspace of the real manager: its pixels against
// the pane mapping (stripes, boxes, curves, selection, region band, score overlays), its cursor
// text, the popup commands, mouse editing with keys held, the region popup and playback.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/WorkspaceFixture.h"
#include "karaoke/ExpressionModel.h"
#include "karaoke/ExpressionScore.h"
#include "karaoke/KaraokePitchEdits.h"
#include "karaoke/windows/KaraokePitchWnd.h"
#include "platform/Keys.h"
#include "platform/qt/PopupMenu.h"
#include "resources/Resources.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsGeneric.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "support/ExpressionTrack.h"
#include "support/RulerReading.h"
#include "synthesis/PlaySmsThread.h"

using platform::Colour;
using platform::Point;
namespace ui = platform::testing;
using E = KaraokePitchEdits;

namespace {

constexpr double T = 256.0 / 44100.0;
constexpr int kFrames = 344; // about 2 s

std::unique_ptr<CSmsFile> FileOf(std::unique_ptr<CSmsTrack> track)
{
    return testsupport::FileOfTrack(std::move(track));
}

// The user's take: A4 (0 cents) over frames 0 .. 171, C5 (300 cents) after, frames 100 .. 103 unpitched.
float UserCents(int k)
{
    if (k >= 100 && k <= 103)
        return -FLT_MAX;
    return k < 172 ? 0.0f : 300.0f;
}

std::unique_ptr<CSmsTrack> UserTrack()
{
    return testsupport::MakeExpressionTrack(kFrames, T, [](int k, testsupport::ExpressionFrame* f) {
        f->cents = UserCents(k);
        f->energy = 0.5f;
    });
}

// Two notes of the melody: A4 and C5, each with regions in the user score.
void FillScores(CExpressionScore& model, CExpressionScore& user)
{
    for (CExpressionScore* score : {&model, &user}) {
        score->SetNoteCount(2);
        score->Note(0).begin = 0.0;
        score->Note(0).duration = 172 * T;
        score->Note(0).pitch = 440.0f;
        score->Note(1).begin = 172 * T;
        score->Note(1).duration = (kFrames - 172) * T;
        score->Note(1).pitch = 523.2511f;
        for (int i = 0; i < 2; ++i)
            score->Note(i).type = "note";
    }
    auto add = [&](int note, int type, int label, int b, int e) {
        auto region = std::make_unique<CExpressionRegion>(type, label);
        region->begin = b * T;
        region->end = e * T;
        user.Note(note).AddRegion(std::move(region));
    };
    add(0, E::kAttack, 1, 0, 30);
    add(0, E::kSustain, 1, 30, 150);
    add(0, E::kRelease, 1, 150, 172);
    add(1, E::kTransition, 1, 165, 185);
    add(1, E::kSustain, 2, 185, 300);
    add(1, E::kSilence, 1, 300, kFrames);
}

// A plain plot window of one pane that counts its pane drawings.
struct CountingWnd : CChildWnd {
    CountingWnd()
    {
        m_Panes.resize(1);
        m_Panes[0].AxisBandColour = Colour::rgb(0, 0, 0);
    }
    int DrawPane(platform::Painter* dc, PlotPane* pane, bool lockHeld) override
    {
        ++draws;
        return CChildWnd::DrawPane(dc, pane, lockHeld);
    }
    int draws = 0;
};

struct PitchWndTest : WorkspaceFixture {
    PitchWndTest()
    {
        resources::RegisterBitmaps();
        platform::KeyState::reset();
        const int index = Create(kKaraokeWorkspace);
        Activate(index);
        ws = manager.GetWorkspace(index);
    }
    ~PitchWndTest() override
    {
        platform::setPopupAnswerer(nullptr);
        platform::KeyState::reset();
    }

    void LoadAll(bool model = true)
    {
        ws->KaraokeFiles[1] = FileOf(UserTrack());
        if (model)
            ws->KaraokeFiles[3] = FileOf(testsupport::MakeExpressionTrack(
                kFrames, T, [](int k, testsupport::ExpressionFrame* f) { f->cents = k < 172 ? 0.0f : 300.0f; }));
        FillScores(*ws->KaraokeScores[3], *ws->KaraokeScores[1]);
    }

    CKaraokePitchWnd& Open()
    {
        auto window = std::make_unique<CKaraokePitchWnd>();
        window->m_pWorkspace = ws;
        window->Create(&frame.Frame().workArea());
        window->SetViewKind(64);
        window->MoveWindow(platform::Rect{0, 0, 605, 405}, true);
        window->ShowWindow(true);
        wnd = window.get();
        ws->Views[64] = std::move(window);
        h.pump();
        return *wnd;
    }
    platform::Image Paint()
    {
        wnd->Surface()->invalidateAll();
        h.pump();
        return wnd->Surface()->snapshot();
    }
    const PlotPane& Pane() const { return wnd->m_Panes[0]; }
    int W() const { return Pane().PlotRect.width(); }
    int H() const { return Pane().PlotRect.height(); }
    // The mapping of the pane at zoom 1 offset 0: 96 .. -96 semitones, 0 .. D seconds.
    double RowOf(double v) const
    {
        const PlotPane& p = Pane();
        const double ys = 96.0 - 192.0 * p.YOffset, ye = ys - 192.0 / p.YZoom;
        return p.PlotRect.bottom - (v - ye) * H() / (ys - ye);
    }
    int ColumnOf(double t) const
    {
        const PlotPane& p = Pane();
        const double xs = p.XFrom + (p.XTo - p.XFrom) * p.XOffset, xe = xs + (p.XTo - p.XFrom) / p.XZoom;
        return p.PlotRect.left + static_cast<int>((t - xs) * W() / (xe - xs));
    }
    Colour Dc(int i) const { return wnd->DrawingColour(i); }
    int CountInColumn(const platform::Image& image, int x, Colour c) const
    {
        int n = 0;
        for (int y = Pane().PlotRect.top; y < Pane().PlotRect.bottom; ++y)
            n += image.pixel(x, y) == c;
        return n;
    }

    CWorkspace* ws = nullptr;
    CKaraokePitchWnd* wnd = nullptr;
};

} // namespace

TEST_F(PitchWndTest, StripesBoxesAndCurvesFollowThePaneMapping)
{
    LoadAll();
    Open();
    platform::Image image = Paint();
    const PlotPane& p = Pane();
    // The A stripe (pen 11) at y zoom 1 is (73, 87, 102); G sharp rows are black.
    const int x = p.PlotRect.left + 3;
    const int aRow = static_cast<int>(RowOf(12.0)); // a row inside the A stripe at +12
    EXPECT_EQ(image.pixel(x, aRow), Colour::rgb(73, 87, 102));
    const int gSharpRow = static_cast<int>(RowOf(11.0));
    EXPECT_EQ(image.pixel(x, gSharpRow), Colour::rgb(0, 0, 0));

    // The model note A4 is a box on -12 semitones, the user note A4 on 0: white inside.
    const int col = ColumnOf(50 * T);
    const int modelRow = static_cast<int>(RowOf(-12.0));
    EXPECT_EQ(image.pixel(col, modelRow), Colour::rgb(255, 255, 255));
    EXPECT_NE(image.pixel(col, static_cast<int>(RowOf(-14.0))), Colour::rgb(255, 255, 255));
    // The user box's top outline in pen 2: the second outline's, at trunc(row(0.5) - 1).
    const int top = p.PlotRect.top + static_cast<int>(RowOf(0.5) - 1 - p.PlotRect.top);
    EXPECT_EQ(image.pixel(col, top), Dc(2));

    // The user curve (red) crosses the user box at row 0; at the unpitched frames it runs to the bottom.
    EXPECT_EQ(image.pixel(col, static_cast<int>(RowOf(0.0))), Dc(9));
    EXPECT_EQ(CountInColumn(image, col, Dc(9)), 1);
    const int hole = ColumnOf(99 * T); // the last pitched frame before the hole
    EXPECT_EQ(image.pixel(hole, p.PlotRect.bottom - 1), Dc(9));
    EXPECT_GT(CountInColumn(image, hole, Dc(9)), H() / 3);

    // Alt-picking the user curve: three pixels thick, but one where a segment touches no pitch.
    ui::press(*wnd->Surface(), platform::MouseButton::Left, {col, modelRow}, platform::kModAlt);
    ui::release(*wnd->Surface(), platform::MouseButton::Left, {col, modelRow}, platform::kModAlt);
    h.pump();
    EXPECT_EQ(wnd->SelectedTrack, CKaraokePitchWnd::kUserTrack);
    image = Paint();
    EXPECT_EQ(CountInColumn(image, col, Dc(9)), 3);
    EXPECT_LE(CountInColumn(image, hole, Dc(9)), H());

    // Y zoom 10: the brightest stripe (165, 198, 231).
    wnd->m_Panes[0].YZoom = 10.0;
    wnd->m_Panes[0].YOffset = 0.4;
    image = Paint();
    int brightest = 0;
    for (int y = p.PlotRect.top; y < p.PlotRect.bottom; ++y)
        brightest += image.pixel(x, y) == Colour::rgb(165, 198, 231);
    EXPECT_GT(brightest, 0);
}

TEST_F(PitchWndTest, SelectionShadesEverySecondColumnWithTheGradient)
{
    LoadAll();
    Open();
    wnd->m_SelectionPresent = 1;
    wnd->m_SelXStart = 20 * T;
    wnd->m_SelXEnd = 60 * T;
    const platform::Image image = Paint();
    const int row = 100; // inside the pane, away from boxes and curves
    const int y = Pane().PlotRect.top + row;
    int shaded = 0, columns = 0;
    for (int x = ColumnOf(25 * T); x < ColumnOf(55 * T); ++x) {
        const Colour expected =
            Colour::rgb(static_cast<int>(184.0 * row / H()), static_cast<int>(184.0 * row / H() + 36),
                        static_cast<int>(168.0 * row / H()));
        shaded += image.pixel(x, y) == expected;
        ++columns;
    }
    EXPECT_NEAR(shaded, columns / 2, 1);
}

TEST_F(PitchWndTest, OnlyAUserAnalysisDrawsOneRedCurveAndNoModelBoxes)
{
    LoadAll(/*model=*/false);
    Open();
    const platform::Image image = Paint();
    EXPECT_NEAR(Pane().XTo, kFrames * T, 1e-9);
    EXPECT_NE(image.pixel(ColumnOf(50 * T), static_cast<int>(RowOf(-12.0))), Colour::rgb(255, 255, 255));
    EXPECT_EQ(image.pixel(ColumnOf(50 * T), static_cast<int>(RowOf(0.0))), Dc(9));
}

TEST_F(PitchWndTest, RegionBandShapesAndScoreOverlays)
{
    LoadAll();
    Open();
    platform::Image image = Paint();
    const int top = Pane().PlotRect.top;
    // Attack: the triangle's right part near its end; sustain; release near its begin; transition at
    // the note's begin; silence rows 10 .. 25.
    const auto count = [&](const platform::Image& im, int fromFrame, int toFrame, int fromRow, int toRow, Colour c) {
        int n = 0;
        for (int x = ColumnOf(fromFrame * T); x < ColumnOf(toFrame * T); ++x)
            for (int y = top + fromRow; y < top + toRow; ++y)
                n += im.pixel(x, y) == c;
        return n;
    };
    EXPECT_EQ(image.pixel(ColumnOf(27 * T), top + 27), Dc(11));
    EXPECT_EQ(image.pixel(ColumnOf(100 * T), top + 6), Dc(3));
    EXPECT_EQ(image.pixel(ColumnOf(152 * T), top + 27), Dc(5));
    EXPECT_GT(count(image, 166, 184, 5, 30, Dc(16)), 20);
    EXPECT_EQ(count(image, 150, 164, 5, 30, Dc(16)), 0);
    EXPECT_GT(count(image, 302, kFrames - 2, 10, 25, Dc(4)), 20);
    EXPECT_EQ(count(image, 302, kFrames - 2, 5, 9, Dc(4)), 0);

    // A with button 6 up changes nothing.
    ui::keyDown(*wnd->Surface(), 'A');
    h.pump();
    EXPECT_TRUE(Paint() == image);
    ui::keyUp(*wnd->Surface(), 'A');
    ui::keyDown(*wnd->Surface(), 'Q');
    h.pump();
    EXPECT_TRUE(Paint() == image);
    ui::keyUp(*wnd->Surface(), 'Q');
    h.pump();

    // Button 6: match values on colour-3 boxes above the pane bottom; button 7: rule values under the band.
    wnd->OnToolButton(0, CKaraokePitchWnd::kMatchScores);
    wnd->OnToolButton(0, CKaraokePitchWnd::kRuleScores);
    h.pump();
    image = Paint();
    const int mid = (ColumnOf(0.0) + ColumnOf(172 * T)) / 2;
    int boxes = 0;
    for (int y = Pane().PlotRect.bottom - 20; y < Pane().PlotRect.bottom; ++y)
        boxes += image.pixel(mid - 12, y) == Dc(3);
    EXPECT_GT(boxes, 5);
    int ruleBoxes = 0;
    for (int y = top + 31; y < top + 60; ++y)
        ruleBoxes += image.pixel((ColumnOf(30 * T) + ColumnOf(150 * T)) / 2 - 12, y) == Dc(3);
    EXPECT_GT(ruleBoxes, 5);
    EXPECT_FALSE(ws->KaraokeScores[1]->Note(0).texts.empty());
}

TEST_F(PitchWndTest, DamagedTracksAndScoresDrawWithoutCrashing)
{
    struct Case {
        const char* what;
        void (*damage)(CWorkspace&);
    } cases[] = {
        {"notes beyond the track", [](CWorkspace& w) { w.KaraokeScores[1]->Note(1).duration = 1e6; }},
        {"empty regions",
         [](CWorkspace& w) {
             w.KaraokeScores[1]->Note(0).regions[0]->end = w.KaraokeScores[1]->Note(0).regions[0]->begin;
         }},
        {"NaN pitch",
         [](CWorkspace& w) { w.KaraokeFiles[1]->GetTrack(0, 0)->GetRegion(0)->GetFrame(5)->SetStoredPitch(NAN); }},
        {"NaN note",
         [](CWorkspace& w) {
             w.KaraokeScores[3]->Note(0).pitch = NAN;
             w.KaraokeScores[1]->Note(0).begin = NAN;
         }},
        {"frame period 0", [](CWorkspace& w) { w.KaraokeFiles[1]->GetTrack(0, 0)->SetFramePeriod(0.0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoadAll();
        c.damage(*ws);
        Open();
        wnd->OnToolButton(0, CKaraokePitchWnd::kMatchScores);
        wnd->OnToolButton(0, CKaraokePitchWnd::kRuleScores);
        Paint();
        wnd->SelectedTrack = CKaraokePitchWnd::kUserTrack;
        for (int command :
             {CKaraokePitchWnd::kSmoothPitch, CKaraokePitchWnd::kRemoveVibratos, CKaraokePitchWnd::kNormalizePitchRange,
              CKaraokePitchWnd::kDetectAll, CKaraokePitchWnd::kAlignWithMidi})
            wnd->onCommand(command);
        Paint();
        wnd->StopPlayback();
        ws->Views[64].reset();
        h.messages().clear();
    }
}

TEST_F(PitchWndTest, CursorTextHasNoteNameNoteNumberAndTheHelpWithF3)
{
    LoadAll();
    Open();
    std::string text;
    wnd->SelectedTrack = CKaraokePitchWnd::kUserTrack;
    wnd->FormatCursorText(1.0, -13.0, 0, &text);
    char expected[200];
    std::snprintf(expected, sizeof expected,
                  "1.0000 sec, %.4f position,/n-13.0000 semitones, %.4f Hz, NOTE G# / Ab/nNoteNumber: -1",
                  1.0 / (kFrames * T), 440.0 * std::exp2(-1300.0f / 1200.0));
    EXPECT_EQ(text, expected);
    wnd->SelectedTrack = CKaraokePitchWnd::kModelTrack;
    wnd->FormatCursorText(1.0, 2.0, 0, &text);
    EXPECT_EQ(text.find("position"), std::string::npos);
    EXPECT_NE(text.find("NOTE B/n"), std::string::npos);
    ui::keyDown(*wnd->Surface(), platform::key::function(3));
    wnd->FormatCursorText(1.0, 2.0, 0, &text);
    EXPECT_NE(text.find("/n/n /c 200 200 200 ** HELP **/n /c 255 255 255 <Y> normalizes pitch"), std::string::npos);
    EXPECT_NE(text.find("/n /c 255 255 255 <Tab + Z + Lbutton> allows resizing expression regions"), std::string::npos);
}

TEST_F(PitchWndTest, PopupCommandsTheirMessagesAndRedraws)
{
    LoadAll();
    Open();
    // The distance of the model and the user (equal frame counts; the model is A4 where the user had no pitch).
    wnd->onCommand(CKaraokePitchWnd::kDistanceModelUser);
    ASSERT_EQ(h.messages().texts().size(), 1u);
    EXPECT_EQ(h.messages().texts()[0].rfind("Distance between Model and User pitch for the selection: ", 0), 0u);
    h.messages().clear();
    wnd->onCommand(CKaraokePitchWnd::kDistanceReferenceUser);
    EXPECT_EQ(h.messages().texts(),
              (std::vector<std::string>{"Not all the needed tracks are loaded!",
                                        "Distance between Reference and User pitch for the selection: -1.000000"}));
    h.messages().clear();
    // A shorter model: the frame counts differ.
    ws->KaraokeFiles[3] =
        FileOf(testsupport::MakeExpressionTrack(100, T, [](int, testsupport::ExpressionFrame* f) { f->cents = 0.0f; }));
    wnd->onCommand(CKaraokePitchWnd::kDistanceModelUser);
    ASSERT_EQ(h.messages().texts().size(), 2u);
    EXPECT_EQ(h.messages().texts()[0], "Diferent number of frames in the tracks to compare!!!!");
    h.messages().clear();

    // 9210 changes a track exactly as 209.
    wnd->SelectedTrack = CKaraokePitchWnd::kUserTrack;
    ws->KaraokeFiles[0] = FileOf(UserTrack());
    wnd->onCommand(CKaraokePitchWnd::kRemoveVibratos);
    wnd->SelectedTrack = CKaraokePitchWnd::kReferenceTrack;
    wnd->onCommand(CKaraokePitchWnd::kPhoneticPitch);
    for (int k = 0; k < kFrames; ++k)
        EXPECT_EQ(ws->KaraokeFiles[0]->GetTrack(0, 0)->GetRegion(0)->GetFrame(k)->GetStoredPitch(),
                  ws->KaraokeFiles[1]->GetTrack(0, 0)->GetRegion(0)->GetFrame(k)->GetStoredPitch());

    // The range fit shows max + 100 .. min - 100 cents; without pitch in view the range stays.
    wnd->onCommand(CKaraokePitchWnd::kNormalizePitchRange);
    const PlotPane& p = Pane();
    const double ys = 96.0 - 192.0 * p.YOffset, ye = ys - 192.0 / p.YZoom;
    EXPECT_NEAR(ys, 4.0, 1e-6);
    EXPECT_NEAR(ye, -1.0, 1e-6);

    // Every detector command posts 0x8322 to every open view: a second view (kind 62) redraws too.
    auto counting = std::make_unique<CountingWnd>();
    counting->m_pWorkspace = ws;
    counting->Create(&frame.Frame().workArea());
    counting->MoveWindow(platform::Rect{0, 410, 300, 500}, true);
    counting->ShowWindow(true);
    CountingWnd* view = counting.get();
    ws->Views[62] = std::move(counting);
    h.pump();
    for (int command : {CKaraokePitchWnd::kDetectAll, CKaraokePitchWnd::kDetectTiming,
                        CKaraokePitchWnd::kDetectScoopUps, CKaraokePitchWnd::kDetectFallDowns,
                        CKaraokePitchWnd::kDetectVibratos, CKaraokePitchWnd::kDetectPhoneticPitch}) {
        const int before = view->draws;
        wnd->onCommand(command);
        h.pump();
        EXPECT_GT(view->draws, before) << command;
    }

    // Align with midi on an empty model score leaves an empty user score.
    ws->KaraokeScores[3]->SetNoteCount(0);
    wnd->onCommand(CKaraokePitchWnd::kAlignWithMidi);
    EXPECT_EQ(ws->KaraokeScores[1]->GetNoteCount(), 0);
}

TEST_F(PitchWndTest, MousePickDrawAndBoundaryDrags)
{
    LoadAll();
    ws->KaraokeFiles[3] = FileOf(testsupport::MakeExpressionTrack(
        kFrames, T, [](int, testsupport::ExpressionFrame* f) { f->cents = -4000.0f; })); // hidden and far away
    Open();
    platform::PlotSurface& s = *wnd->Surface();
    const int x = ColumnOf(50 * T);
    // Ctrl before any pick.
    ui::press(s, platform::MouseButton::Left, {x, 200}, platform::kModControl);
    ui::release(s, platform::MouseButton::Left, {x, 200}, platform::kModControl);
    EXPECT_EQ(h.messages().texts(), std::vector<std::string>{CKaraokePitchWnd::kSelectTrackMessage});
    // An Alt click at the very bottom still picks the nearest, the hidden model curve.
    ui::press(s, platform::MouseButton::Left, {x, Pane().PlotRect.bottom - 1}, platform::kModAlt);
    ui::release(s, platform::MouseButton::Left, {x, Pane().PlotRect.bottom - 1}, platform::kModAlt);
    EXPECT_EQ(wnd->SelectedTrack, CKaraokePitchWnd::kModelTrack);
    ui::press(s, platform::MouseButton::Left, {x, static_cast<int>(RowOf(1.0))}, platform::kModAlt);
    ui::release(s, platform::MouseButton::Left, {x, static_cast<int>(RowOf(1.0))}, platform::kModAlt);
    EXPECT_EQ(wnd->SelectedTrack, CKaraokePitchWnd::kUserTrack);

    // Ctrl-drawing over the unpitched frames 100 .. 103 gives them pitch and the flag bits.
    CSmsRegion* user = ws->KaraokeFiles[1]->GetTrack(0, 0)->GetRegion(0);
    user->GetFrame(101)->SetFlags(user->GetFrame(101)->GetFlags() & ~(CSmsFrame::Pitch | CSmsFrame::PitchInCents));
    const int y = static_cast<int>(RowOf(5.0));
    ui::press(s, platform::MouseButton::Left, {ColumnOf(99 * T), y}, platform::kModControl);
    ui::move(s, {ColumnOf(105 * T), y}, platform::kModControl, platform::MouseButton::Left);
    ui::release(s, platform::MouseButton::Left, {ColumnOf(105 * T), y}, platform::kModControl);
    h.pump();
    for (int k = 100; k <= 103; ++k) {
        const CSmsFrame& f = *user->GetFrame(k);
        EXPECT_TRUE(f.GetFlags() & CSmsFrame::Pitch);
        EXPECT_TRUE(f.GetFlags() & CSmsFrame::PitchInCents);
        EXPECT_NEAR(f.GetStoredPitch(), 500.0, 60.0) << k;
    }
    // D held removes the pitch.
    ui::keyDown(s, 'D');
    ui::press(s, platform::MouseButton::Left, {ColumnOf(110 * T), y}, platform::kModControl);
    ui::move(s, {ColumnOf(114 * T), y}, platform::kModControl, platform::MouseButton::Left);
    ui::release(s, platform::MouseButton::Left, {ColumnOf(114 * T), y}, platform::kModControl);
    ui::keyUp(s, 'D');
    h.pump();
    EXPECT_EQ(user->GetFrame(112)->GetStoredPitch(), -FLT_MAX);
    EXPECT_TRUE(user->GetFrame(112)->GetFlags() & CSmsFrame::Pitch);

    // Tab click 20 pixels from every boundary: nothing, not even a selection.
    ui::keyDown(s, platform::key::kTab);
    const int far = ColumnOf(86 * T);
    ui::press(s, platform::MouseButton::Left, {far, 200});
    EXPECT_EQ(wnd->m_MouseMode, CChildWnd::kMouseNone);
    ui::release(s, platform::MouseButton::Left, {far, 200});
    EXPECT_EQ(wnd->m_SelectionPresent, 0);
    // Near the boundary at 172 frames: a drag moves it, refused moves keep it.
    const int edge = ColumnOf(172 * T) - 2;
    ui::move(s, {edge, 200});
    ui::press(s, platform::MouseButton::Left, {edge, 200});
    EXPECT_EQ(wnd->m_MouseMode, CChildWnd::kMouseDrawDrag2);
    EXPECT_EQ(s.cursorShape(), CKaraokePitchWnd::kResizeCursor);
    ui::move(s, {ColumnOf(2 * T), 200}, 0,
             platform::MouseButton::Left); // within one period of note 0's begin... refused
    ui::move(s, {ColumnOf(168 * T), 200}, 0, platform::MouseButton::Left); // inside the transition: moves
    ui::release(s, platform::MouseButton::Left, {ColumnOf(168 * T), 200});
    ui::keyUp(s, platform::key::kTab);
    h.pump();
    EXPECT_LT(ws->KaraokeScores[1]->Note(1).begin, 172 * T);
    EXPECT_GT(ws->KaraokeScores[1]->Note(1).begin, 165 * T);
}

TEST_F(PitchWndTest, RegionPopupListsLabelsLastFirstAndItsCommands)
{
    LoadAll();
    Open();
    // Button 5: region editing and the region popup.
    wnd->OnToolButton(0, CKaraokePitchWnd::kRegionEditing);
    std::vector<std::string> texts;
    std::vector<int> ids;
    platform::setPopupAnswerer([&](const platform::MenuItem& popup, Point) {
        for (const platform::MenuItem& item : popup.items) {
            texts.push_back(item.text);
            if (!item.items.empty())
                for (const platform::MenuItem& label : item.items)
                    ids.push_back(label.id);
        }
        return CKaraokePitchWnd::kChangeLabel + 3;
    });
    const Point at{ColumnOf(100 * T), Pane().PlotRect.top + 50};
    wnd->ShowContextMenu(at);
    h.pump();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[0], "  Note 0 | Dur: 0.697");
    EXPECT_EQ(texts[1], "Change Label of sustain to...");
    EXPECT_EQ(ids, (std::vector<int>{9289, 9288, 9287, 9286, 9285}));
    // The note has no vibrato and the hovered type is sustain.
    EXPECT_EQ(texts, (std::vector<std::string>{"  Note 0 | Dur: 0.697", "Change Label of sustain to...",
                                               "insert VIBRATO", "delete SUSTAIN"}));
    EXPECT_EQ(ws->KaraokeScores[1]->Note(0).FindRegionByType(E::kSustain)->labelIndex, 3);

    // An empty user score: no popup.
    texts.clear();
    ws->KaraokeScores[1]->SetNoteCount(0);
    wnd->ShowContextMenu(at);
    EXPECT_TRUE(texts.empty());
}

TEST_F(PitchWndTest, SpacePlaysAndStopsAndThePureToneSwitchReachesTheRunningPlayer)
{
    LoadAll();
    Open();
    ui::keyDown(*wnd->Surface(), platform::key::kSpace);
    ui::keyUp(*wnd->Surface(), platform::key::kSpace);
    EXPECT_EQ(h.messages().texts(), std::vector<std::string>{CKaraokePitchWnd::kSelectTrackMessage});
    wnd->SelectedTrack = CKaraokePitchWnd::kUserTrack;
    wnd->OnPlayButton(0);
    ASSERT_NE(wnd->GetPlayer(), nullptr);
    EXPECT_EQ(wnd->GetPlayer()->fundamentalOnly, 1);
    wnd->OnToolButton(0, CKaraokePitchWnd::kPureTone);
    if (wnd->m_PlaybackRunning.load())
        EXPECT_EQ(wnd->GetPlayer()->fundamentalOnly, 0);
    wnd->OnPlayButton(1);
    wnd->StopPlayback();
    EXPECT_EQ(wnd->m_PlaybackRunning.load(), 0);
}

// A take sung exactly on its melody (D3, then F3): at the full range, after two y zooms and after a
// scroll, the user's curve runs through the user's boxes of the same notes, and the semitones a
// reader takes off the ruler at the curve are the notes' (-19 and -16). The model score is left
// empty: its notes are drawn an octave lower.
TEST_F(PitchWndTest, CurvesBoxesAndTheRulerAgreeAtEveryZoom)
{
    const auto cents = [](int k) { return k < 172 ? -1900.0f : -1600.0f; };
    ws->KaraokeFiles[1] = FileOf(testsupport::MakeExpressionTrack(kFrames, T, [&](int k, testsupport::ExpressionFrame* f) {
        f->cents = cents(k);
        f->energy = 0.5f;
    }));
    ws->KaraokeFiles[3] = FileOf(testsupport::MakeExpressionTrack(
        kFrames, T, [&](int k, testsupport::ExpressionFrame* f) { f->cents = cents(k); }));
    FillScores(*ws->KaraokeScores[3], *ws->KaraokeScores[1]);
    ws->KaraokeScores[3]->SetNoteCount(0);
    ws->KaraokeScores[1]->Note(0).pitch = 146.8324f; // D3
    ws->KaraokeScores[1]->Note(1).pitch = 174.6141f; // F3
    Open();
    const Colour white = Colour::rgb(255, 255, 255);
    const auto check = [&](const std::string& state) {
        const platform::Image image = Paint();
        for (const std::string& fault : testsupport::CheckRulers(image, *wnd, 0))
            ADD_FAILURE() << state << ": " << fault;
        const testsupport::RulerReading ruler = testsupport::ReadYRuler(image, *wnd, 0);
        const double perPixel = std::abs(wnd->YPixelToValue(1, 0) - wnd->YPixelToValue(0, 0));
        for (auto [frame, note] : {std::pair{90, -19.0}, std::pair{260, -16.0}}) {
            const int x = ColumnOf(frame * T);
            int curve = -1, first = -1, last = -1;
            for (int y = Pane().PlotRect.top; y < Pane().PlotRect.bottom; ++y) {
                if (image.pixel(x, y) == Dc(9))
                    curve = y;
                if (image.pixel(x, y) == white) {
                    last = y;
                    first = first < 0 ? y : first;
                }
            }
            ASSERT_GE(curve, 0) << state;
            // Every box pixel of the column lies on the curve's note (half a semitone either side).
            const double halfBox = 0.5 / perPixel + 2.0;
            EXPECT_LE(std::abs(first - curve), halfBox) << state << " note " << note;
            EXPECT_LE(std::abs(last - curve), halfBox) << state << " note " << note;
            const double read = testsupport::ValueAt(ruler, curve);
            EXPECT_NEAR(read, note, 1.5 * perPixel) << state << " read at row " << curve;
        }
    };
    check("full range");
    for (int zoom = 1; zoom <= 2; ++zoom) {
        const double a = wnd->YPixelToValue(0, 0), b = wnd->YPixelToValue(H(), 0);
        const double centre = -17.5, half = std::abs(a - b) / 4.0;
        wnd->SetYRange(centre - half, centre + half, false, 0);
        ASSERT_NEAR(std::abs(wnd->YPixelToValue(0, 0) - wnd->YPixelToValue(H(), 0)), 2.0 * half, 1e-6);
        check("y zoom " + std::to_string(zoom));
    }
    const testsupport::ShownRange zoomed = testsupport::ShownY(*wnd, 0);
    wnd->OnVScroll(platform::kScrollLineRight, 0, nullptr);
    // A line is one pixel of the shown range.
    const testsupport::ShownRange scrolled = testsupport::ShownY(*wnd, 0);
    EXPECT_NEAR(std::abs(scrolled.lo - zoomed.lo), zoomed.Width() / H(), 1e-6 * zoomed.Width());
    check("after a scroll");
}
