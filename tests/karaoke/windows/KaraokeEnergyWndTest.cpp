// The karaoke energy window offscreen, in a karaoke workspace of the real manager: the ramp and the
// curves against the pane mapping, picking with Alt, drawing energy with Ctrl, the distances of
// popup 6042, the play strip and damaged tracks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/WorkspaceFixture.h"
#include "karaoke/ExpressionScore.h"
#include "karaoke/KaraokeEnergyEdits.h"
#include "karaoke/windows/KaraokeEnergyWnd.h"
#include "platform/Keys.h"
#include "platform/qt/PlotSurface.h"
#include "platform/qt/PopupMenu.h"
#include "resources/Resources.h"
#include "support/ExpressionTrack.h"

using platform::Colour;
using platform::Point;
namespace ui = platform::testing;

namespace {

constexpr double T = 256.0 / 44100.0;
constexpr int kFrames = 344;

// Every frame gets the same energy, so the curve is a horizontal line and a single pixel column is
// enough to test it.
std::unique_ptr<CSmsFile> Flat(float energy, int frames = kFrames)
{
    return testsupport::FileOfTrack(testsupport::MakeExpressionTrack(
        frames, T, [energy](int, testsupport::ExpressionFrame* f) { f->energy = energy; }));
}

// Tests fill the workspace's file slots, open the window and then paint. Slot 0 holds the
// reference, 1 the user and 3 the model.
struct EnergyWndTest : WorkspaceFixture {
    EnergyWndTest()
    {
        resources::RegisterBitmaps();
        platform::KeyState::reset();
        const int index = Create(kKaraokeWorkspace);
        Activate(index);
        ws = manager.GetWorkspace(index);
    }
    ~EnergyWndTest() override
    {
        // A test's answerer may capture its local variables by reference, so it must not stay
        // installed for the next test.
        platform::setPopupAnswerer(nullptr);
        platform::KeyState::reset();
    }
    CKaraokeEnergyWnd& Open()
    {
        auto window = std::make_unique<CKaraokeEnergyWnd>();
        window->m_pWorkspace = ws;
        window->Create(&frame.Frame().workArea());
        window->SetViewKind(65);
        window->MoveWindow(platform::Rect{0, 0, 605, 405}, true);
        window->ShowWindow(true);
        // The raw pointer is taken before the move hands ownership to the workspace; it is valid
        // only as long as Views[65] keeps this window.
        wnd = window.get();
        ws->Views[65] = std::move(window);
        h.pump();
        return *wnd;
    }
    platform::Image Paint()
    {
        // Tests change files, scores and pane fields directly, so the whole surface is invalidated
        // to get those changes into the snapshot.
        wnd->Surface()->invalidateAll();
        h.pump();
        return wnd->Surface()->snapshot();
    }
    const PlotPane& Pane() const { return wnd->m_Panes[0]; }
    // The pane's value range at its zoom and offset: 1 at the top of the whole range.
    int Y(double v) const
    {
        // The top value is 1 - YOffset and the visible span is 1 / YZoom. The first view, 0 to
        // 0.25, therefore means an offset of 0.75 and a zoom of 4; energy 0.19 then sits 0.19 /
        // 0.25 = 76% of the way up.
        const PlotPane& p = Pane();
        const double vt = 1.0 - p.YOffset, vb = vt - 1.0 / p.YZoom;
        return static_cast<int>(p.PlotRect.top + p.PlotRect.height() - (v - vb) * p.PlotRect.height() / (vt - vb));
    }
    int X(double t) const
    {
        const PlotPane& p = Pane();
        return p.PlotRect.left + static_cast<int>((t - p.XFrom) * p.PlotRect.width() / (p.XTo - p.XFrom));
    }
    // Valid only while a user file with at least k + 1 frames is loaded.
    const CSmsFrame& UserFrame(int k) const { return *ws->KaraokeFiles[1]->GetTrack(0, 0)->GetRegion(0)->GetFrame(k); }

    CWorkspace* ws = nullptr;
    CKaraokeEnergyWnd* wnd = nullptr;
};

} // namespace

TEST_F(EnergyWndTest, RampAndCurvesFollowThePaneMapping)
{
    ws->KaraokeFiles[0] = Flat(0.19f);
    ws->KaraokeFiles[1] = Flat(0.11f);
    ws->KaraokeFiles[3] = Flat(0.05f);
    Open();
    const platform::Image image = Paint();
    // The first view shows 0 .. 0.25: the reference (green) at 0.19, the user (red) at 0.11.
    const int x = X(1.0);
    EXPECT_EQ(image.pixel(x, Y(0.19f)), Colour::rgb(0, 255, 0));
    EXPECT_EQ(image.pixel(x, Y(0.11f)), Colour::rgb(255, 0, 0));
    // The model stays hidden while its switch is up.
    EXPECT_NE(image.pixel(x, Y(0.05)), Colour::rgb(250, 250, 250));
    // The ramp: the tenth 0 .. 0.1 is the brightest band, 0.1 .. 0.2 the next.
    EXPECT_EQ(image.pixel(x, Y(0.05)), Colour::rgb(225, 180, 135));
    EXPECT_EQ(image.pixel(x, Y(0.15)), Colour::rgb(200, 160, 120));
    EXPECT_NEAR(Pane().XTo, kFrames * T, 1e-9);

    // An Alt click far from every curve picks the nearest, the hidden model included.
    const Point far{x, Y(0.24)};
    // 0.24 is 0.05 from the reference at 0.19 but 0.13 from the user at 0.11, so the reference is
    // picked.
    ui::press(*wnd->Surface(), platform::MouseButton::Left, far, platform::kModAlt);
    ui::release(*wnd->Surface(), platform::MouseButton::Left, far, platform::kModAlt);
    EXPECT_EQ(wnd->SelectedTrack, CKaraokeEnergyWnd::kReferenceTrack);
    const Point low{x, Y(0.01)};
    // 0.01 is 0.04 from the hidden model at 0.05 and 0.10 from the user.
    ui::press(*wnd->Surface(), platform::MouseButton::Left, low, platform::kModAlt);
    ui::release(*wnd->Surface(), platform::MouseButton::Left, low, platform::kModAlt);
    EXPECT_EQ(wnd->SelectedTrack, CKaraokeEnergyWnd::kModelTrack);
    // The fourth button shows the model.
    wnd->OnToolButton(0, CKaraokeEnergyWnd::kModelShown);
    EXPECT_EQ(Paint().pixel(x, Y(0.05)), Colour::rgb(250, 250, 250));
}

TEST_F(EnergyWndTest, CtrlDrawingNeedsAPickAndKeepsMagnitudesFinite)
{
    ws->KaraokeFiles[1] = Flat(0.1f);
    Open();
    Paint();
    const Point at{X(0.5), Y(0.05)};
    // With no track picked, the press only brings the message.
    ui::press(*wnd->Surface(), platform::MouseButton::Left, at, platform::kModControl);
    ui::release(*wnd->Surface(), platform::MouseButton::Left, at, platform::kModControl);
    EXPECT_EQ(h.messages().texts(), std::vector<std::string>{CKaraokeEnergyWnd::kSelectTrackMessage});
    h.messages().clear();

    wnd->SelectedTrack = CKaraokeEnergyWnd::kUserTrack;
    ui::press(*wnd->Surface(), platform::MouseButton::Left, at, platform::kModControl);
    wnd->OnMouseMove(0, X(1.0), Y(0.05));
    ui::release(*wnd->Surface(), platform::MouseButton::Left, Point{X(1.0), Y(0.05)}, platform::kModControl);
    EXPECT_EQ(wnd->m_MouseMode, CChildWnd::kMouseNone);
    // 0.75 s is frame 129, between the two mouse positions and touched by neither, so this checks
    // that a drag also fills the frames it jumps over.
    const int k = static_cast<int>(0.75 / T);
    // The mouse gives whole pixels, and one pixel row of this pane is worth at least 0.25 / 405,
    // about 0.0006, so the drawn value can't be exact.
    EXPECT_NEAR(KaraokeEnergyEdits::Energy(UserFrame(k)), 0.05, 0.002);
    // 1.5 s lies past the end of the drag, so its frame keeps 0.1.
    EXPECT_FLOAT_EQ(KaraokeEnergyEdits::Energy(UserFrame(static_cast<int>(1.5 / T))), 0.1f);
    EXPECT_EQ(Paint().pixel(X(0.75), Y(0.05)), Colour::rgb(255, 0, 0));

    // Drawing below 0 (the range scrolled down) leaves the floor value, never a non-finite one.
    wnd->m_Panes[0].YOffset = 0.9;
    Paint();
    // An offset of 0.9 at zoom 4 shows 0.1 down to -0.15, which puts -0.05 on the pane.
    ui::press(*wnd->Surface(), platform::MouseButton::Left, Point{X(0.5), Y(-0.05)}, platform::kModControl);
    ui::release(*wnd->Surface(), platform::MouseButton::Left, Point{X(0.5), Y(-0.05)}, platform::kModControl);
    const float value = KaraokeEnergyEdits::Energy(UserFrame(static_cast<int>(0.5 / T)));
    // Both checks are needed: infinity would pass the comparison with 0, though NaN would not.
    EXPECT_TRUE(std::isfinite(value));
    EXPECT_GT(value, 0.0f);
}

TEST_F(EnergyWndTest, DistancesOfPopup6042)
{
    ws->KaraokeFiles[1] = Flat(0.1f);
    ws->KaraokeFiles[3] = Flat(0.3f);
    Open();
    Paint();
    std::vector<std::string> texts;
    // The answerer stands in for the user: it records the popup's title and items, then returns
    // the command to run.
    platform::setPopupAnswerer([&](const platform::MenuItem& popup, Point) {
        texts.push_back(popup.text);
        for (const platform::MenuItem& item : popup.items)
            texts.push_back(item.text);
        return CKaraokeEnergyWnd::kDistanceModelUser;
    });
    wnd->ShowContextMenu(Point{X(1.0), Y(0.1)});
    h.pump();
    EXPECT_EQ(texts, (std::vector<std::string>{"&Context", "Calculate energy distance between MODEL and USER...",
                                               "Calculate energy distance between REFERENCE and USER...",
                                               "Calculate energy distance between MODEL and REFERENCE..."}));
    ASSERT_EQ(h.messages().texts().size(), 1u);
    // Both tracks are flat, so they differ by 0.3 - 0.1 = 0.2 in every frame.
    EXPECT_EQ(h.messages().texts()[0], "Distance between Model and User Energy for the selection: 0.200000");
    h.messages().clear();
    // A missing track: the message, then -1.
    wnd->onCommand(CKaraokeEnergyWnd::kDistanceReferenceUser);
    // Slot 0 is empty here. The -1 is still reported in the usual sentence, after the warning.
    EXPECT_EQ(h.messages().texts(),
              (std::vector<std::string>{"Not all the needed tracks are loaded!",
                                        "Distance between Reference and User Energy for the selection: -1.000000"}));
}

TEST_F(EnergyWndTest, PlayStripAndSpace)
{
    ws->KaraokeFiles[1] = Flat(0.1f);
    Open();
    // Space needs a picked track just as Ctrl drawing does.
    ui::keyDown(*wnd->Surface(), platform::key::kSpace);
    ui::keyUp(*wnd->Surface(), platform::key::kSpace);
    EXPECT_EQ(h.messages().texts(), std::vector<std::string>{CKaraokeEnergyWnd::kSelectTrackMessage});
    wnd->SelectedTrack = CKaraokeEnergyWnd::kUserTrack;
    wnd->OnPlayButton(0);
    ASSERT_NE(wnd->GetPlayer(), nullptr);
    wnd->OnPlayButton(1);
    wnd->StopPlayback();
    EXPECT_EQ(wnd->m_PlaybackRunning.load(), 0);
    // The third play-strip button hides the region strip.
    const int shown = wnd->m_RegionsShown;
    wnd->OnPlayButton(2);
    EXPECT_NE(wnd->m_RegionsShown, shown);
}

TEST_F(EnergyWndTest, DamagedTracksDrawWithoutACrash)
{
    // Nothing is asserted in this test: it passes if every paint returns. The files are swapped
    // under an open window, so no paint may rely on what an earlier one saw.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Open();
    Paint(); // no track: nothing
    ws->KaraokeFiles[1] = Flat(nan);
    Paint();
    ws->KaraokeFiles[1] = testsupport::FileOfTrack(std::make_unique<CSmsTrack>());
    Paint();
    ws->KaraokeFiles[1].reset();
    // A mapping like X() above divides by XTo - XFrom, which is 0 here.
    ws->KaraokeFiles[3] = Flat(0.1f, 10); // only a model: x range of length 0
    Paint();
    ws->KaraokeFiles[1] = Flat(0.1f);
    ws->KaraokeScores[1]->SetNoteCount(2);
    // 1e9 s is about 1.7e11 frames, more than a 32-bit int holds. The NaN duration compares false
    // with every bound.
    ws->KaraokeScores[1]->Note(0).begin = 1e9;
    ws->KaraokeScores[1]->Note(1).duration = nan;
    Paint();
}
