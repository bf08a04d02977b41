// The region strip and the synchronisation band of a plot window holding a real track,
// driven by synthetic mouse events: the current region, region-edge drags mirrored on the
// linked track, drag and drop of regions, the hover tips, the context menus and the pixels
// of the overlays.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "InteractionFixture.h"
#include "core/Envelope.h"
#include "core/SynthesisParams.h"
#include "recognition/PhoneticDictionary.h"
#include "smsmodel/SmsRegion.h"
#include "support/UnitDictionary.h"

using platform::Point;
using platform::Rect;
namespace ui = platform::testing;

namespace {

struct RegionFixture : InteractionFixture {
    RegionFixture()
    {
        linked = testsupport::MakeSmallTrack({0.3, 0.4, 0.3}, 0.01);
        manager.workspace.linked = linked.get();
        SetKinds({CSmsRegion::kVoicedSteadyState, CSmsRegion::kSilence, CSmsRegion::kVoicedAttack});
        for (int i = 0; i < 120; ++i)
            testsupport::AddUnits(dictionary, {{"u" + std::to_string(i), 2, static_cast<unsigned char>(i % 2)}});
        Redraw();
    }
    void SetKinds(const std::vector<int>& kinds)
    {
        for (std::size_t i = 0; i < kinds.size(); ++i)
            track->GetRegion(static_cast<int>(i))->SetKind(kinds[i]);
    }
    void Redraw()
    {
        wnd->RedrawAll();
        h.pump();
    }
    void Click(Point p, int keys = 0)
    {
        ui::press(surface(), kLeft, p, keys);
        ui::release(surface(), kLeft, p, keys);
    }
    // Right double-click; the popup shown (if any) is kept and `answer` chosen.
    std::optional<platform::MenuItem> ContextMenu(Point p, int answer)
    {
        std::optional<platform::MenuItem> shown;
        platform::setPopupAnswerer([&](const platform::MenuItem& popup, Point) {
            shown = popup;
            return answer;
        });
        ui::doubleClick(surface(), kRight, p);
        h.pump();
        return shown;
    }
    std::string Readout(int x, int y)
    {
        std::string text;
        const PlotPane& p = pane(0);
        wnd->FormatCursorText(wnd->XPixelToValue(x - p.PlotRect.left, 0), wnd->YPixelToValue(y - p.PlotRect.top, 0), 0,
                              &text);
        return text;
    }

    std::unique_ptr<CSmsTrack> linked;
    CPhoneticDictionary dictionary;
};

} // namespace

TEST_F(RegionFixture, AClickInTheStripMakesTheRegionCurrentAndASecondClearsIt)
{
    const Point p{XOf(0.5), StripY()};
    // The silence region (1) leaves the strip unpainted while it is not current.
    EXPECT_EQ(PixelAt(p.x, p.y), CThreePaneWnd::kBackground);
    EXPECT_EQ(PixelAt(XOf(0.15), p.y), Colour(25)); // steady state
    EXPECT_EQ(PixelAt(XOf(0.85), p.y), Colour(22)); // attack
    Click(p);
    EXPECT_EQ(wnd->m_CurrentRegion, 1);
    EXPECT_EQ(wnd->m_CurrentRegionSet, 1);
    EXPECT_DOUBLE_EQ(wnd->m_CurrentRegionStart, 0.3);
    EXPECT_DOUBLE_EQ(wnd->m_CurrentRegionEnd, 0.7);
    EXPECT_EQ(PixelAt(p.x, p.y), Colour(51));
    EXPECT_EQ(wnd->Draws().back().mode, CChildWnd::kDrawRegions);
    Click(p);
    EXPECT_EQ(wnd->m_CurrentRegion, -1);
    EXPECT_EQ(PixelAt(p.x, p.y), CThreePaneWnd::kBackground);
}

TEST_F(RegionFixture, RegionEdgesDragMirroredOnTheLinkedTrackAndStopShortOfTheNeighbour)
{
    Click(Point{XOf(0.5), StripY()});
    const Point edge{XOf(0.7) + 1, InsideY()};
    ui::move(surface(), edge);
    EXPECT_TRUE(wnd->m_RightEdgeGrabbed);
    EXPECT_FALSE(wnd->m_LeftEdgeGrabbed);
    ui::move(surface(), Point{edge.x, edge.y + 1});
    EXPECT_EQ(surface().cursorShape(), 371);
    // Arrow marks at the grabbed edge under the strip.
    EXPECT_EQ(PixelAt(XOf(0.7) - 2, pane(0).PlotRect.top + CChildWnd::kStripHeight), Colour(50));

    ui::press(surface(), kLeft, edge);
    EXPECT_EQ(wnd->m_MouseMode, CChildWnd::kMouseEdgeDrag);
    EXPECT_TRUE(surface().hasCapture());
    ui::move(surface(), Point{XOf(0.8), edge.y}, 0, kLeft);
    EXPECT_NEAR(track->GetRegionStart(2), 0.8, 1e-9);
    EXPECT_NEAR(linked->GetRegionStart(2), 0.8, 1e-9);
    EXPECT_NEAR(wnd->m_CurrentRegionEnd, 0.8, 1e-9);
    // Past 0.6 frame periods before the far end of the neighbour the edge stays.
    ui::move(surface(), Point{XOf(0.998), edge.y}, 0, kLeft);
    EXPECT_NEAR(track->GetRegionStart(2), 0.8, 1e-9);
    ui::move(surface(), Point{XOf(0.99), edge.y}, 0, kLeft);
    EXPECT_NEAR(track->GetRegionStart(2), 0.99, 1e-9);
    EXPECT_NEAR(linked->GetRegionStart(2), 0.99, 1e-9);
    ui::release(surface(), kLeft, Point{XOf(0.99), edge.y});
    EXPECT_EQ(wnd->m_MouseMode, CChildWnd::kMouseNone);

    // The outer edges of the track cannot be grabbed.
    Click(Point{XOf(0.1), StripY()});
    ASSERT_EQ(wnd->m_CurrentRegion, 0);
    ui::move(surface(), Point{XOf(0.0), InsideY()});
    EXPECT_FALSE(wnd->m_LeftEdgeGrabbed || wnd->m_RightEdgeGrabbed);
    Click(Point{XOf(0.995), StripY()});
    ASSERT_EQ(wnd->m_CurrentRegion, 2);
    ui::move(surface(), Point{XOf(1.0) - 1, InsideY()});
    EXPECT_FALSE(wnd->m_LeftEdgeGrabbed || wnd->m_RightEdgeGrabbed);

    // In a database-building workspace the window moves its own track only.
    manager.workspace.type = 4;
    Click(Point{XOf(0.5), StripY()});
    ASSERT_EQ(wnd->m_CurrentRegion, 1);
    const std::size_t edits = manager.edits.size();
    ui::move(surface(), Point{XOf(0.3) - 1, InsideY()});
    ASSERT_TRUE(wnd->m_LeftEdgeGrabbed);
    ui::press(surface(), kLeft, Point{XOf(0.3) - 1, InsideY()});
    ui::move(surface(), Point{XOf(0.25), InsideY()}, 0, kLeft);
    ui::release(surface(), kLeft, Point{XOf(0.25), InsideY()});
    EXPECT_NEAR(track->GetRegionStart(1), 0.25, 1e-9);
    EXPECT_NEAR(linked->GetRegionStart(1), 0.3, 1e-9);
    EXPECT_EQ(manager.edits.size(), edits);
}

TEST_F(RegionFixture, ShiftClickSelectsARegionAndTheLastOneToTheEnd)
{
    wnd->m_SelectionEnabled = 1;
    Click(Point{XOf(0.5), StripY()}, platform::kModShift);
    EXPECT_TRUE(wnd->m_SelectionPresent);
    EXPECT_DOUBLE_EQ(wnd->m_SelXStart, 0.3);
    EXPECT_DOUBLE_EQ(wnd->m_SelXEnd, 0.7);
    Click(Point{XOf(0.85), StripY()}, platform::kModShift);
    EXPECT_DOUBLE_EQ(wnd->m_SelXStart, 0.7);
    EXPECT_DOUBLE_EQ(wnd->m_SelXEnd, track->GetDuration());
    EXPECT_EQ(wnd->m_CurrentRegion, -1); // a selection, not a current region
}

TEST_F(RegionFixture, CtrlDragCopiesOrMovesARegion)
{
    const Point r2{XOf(0.85), StripY()};
    ui::keyDown(surface(), platform::key::kControl, platform::kModControl);
    ui::press(surface(), kLeft, r2, platform::kModControl);
    EXPECT_EQ(wnd->m_MouseMode, CChildWnd::kMouseRegionDrag);
    EXPECT_EQ(wnd->m_DraggedRegion, 2);
    EXPECT_FALSE(surface().hasCapture());
    ui::move(surface(), Point{r2.x, r2.y + 1}, platform::kModControl, kLeft);
    EXPECT_EQ(surface().cursorShape(), 447);
    ui::release(surface(), kLeft, r2, platform::kModControl);
    ui::keyUp(surface(), platform::key::kControl);
    EXPECT_EQ(wnd->m_MouseMode, CChildWnd::kMouseNone);
    ASSERT_EQ(track->GetRegionCount(), 4);
    EXPECT_EQ(linked->GetRegionCount(), 4);
    // The copy stands before the region, with its frames.
    EXPECT_NEAR(track->GetRegion(2)->GetDuration(), 0.3, 1e-9);
    EXPECT_EQ(track->GetRegion(2)->GetFrameCount(), 30);
    EXPECT_EQ(track->GetRegion(3)->GetKind(), CSmsRegion::kVoicedAttack);
    EXPECT_EQ(manager.redrawAllCalls, 1);

    // Without Ctrl, dropped on itself: nothing, and nothing redrawn.
    ui::press(surface(), kLeft, r2, platform::kModControl);
    ui::release(surface(), kLeft, r2);
    EXPECT_EQ(track->GetRegionCount(), 4);
    EXPECT_EQ(manager.redrawAllCalls, 1);
    // Region 0 dropped on the region under 0.85 s (region 2) moves there.
    ui::press(surface(), kLeft, Point{XOf(0.1), StripY()}, platform::kModControl);
    ui::release(surface(), kLeft, r2);
    EXPECT_EQ(manager.edits.back(), "move 0 2");
    EXPECT_NEAR(track->GetRegion(0)->GetDuration(), 0.4, 1e-9);
    EXPECT_EQ(track->GetRegion(2)->GetKind(), CSmsRegion::kVoicedSteadyState);
    // Dropped outside pane 0: nothing.
    ui::press(surface(), kLeft, r2, platform::kModControl);
    ui::release(surface(), kLeft, Point{r2.x, pane(1).PlotRect.top + 10});
    EXPECT_EQ(wnd->m_MouseMode, CChildWnd::kMouseNone);
    EXPECT_EQ(manager.edits.size(), 2u);
}

TEST_F(RegionFixture, HoverTipsShowTheReadoutRegionFrameAndTheRegionLines)
{
    manager.workspace.dictionary = &dictionary;
    CSmsRegion* region = track->GetRegion(1);
    region->SetKind(CSmsRegion::kVoicedSteadyState);
    region->SetPhoneticUnit(3);
    region->GetStatistics().pitch = 220.3f;
    // A column of region 1 well inside one of its frames.
    int x = XOf(0.5);
    while (std::fmod((TimeAt(x) - 0.3) / 0.01, 1.0) < 0.1 || std::fmod((TimeAt(x) - 0.3) / 0.01, 1.0) > 0.9)
        ++x;
    const int frameIndex = static_cast<int>(std::floor((TimeAt(x) - 0.3) / 0.01));
    const std::string located = ", Region index 1, Frame number " + std::to_string(frameIndex);

    ui::move(surface(), Point{x, InsideY()});
    EXPECT_EQ(Tip(), Readout(x, InsideY()) + located);
    EXPECT_TRUE(frame.IsTipShown());

    ui::move(surface(), Point{x, StripY()});
    EXPECT_EQ(Tip(), Readout(x, StripY()) + located +
                         "VOICED STEADY STATE, Phonetic unit u3/nDuration 0.4000, nFrames 40/nPitch average 220.3");

    // Without a dictionary the unit is not named.
    manager.workspace.dictionary = nullptr;
    ui::move(surface(), Point{x, StripY() + 1});
    EXPECT_EQ(Tip(), Readout(x, StripY() + 1) + located +
                         "VOICED STEADY STATE/nDuration 0.4000, nFrames 40/nPitch average 220.3");

    // With regions hidden the tip is the readout alone.
    wnd->m_RegionsShown = 0;
    ui::move(surface(), Point{x, StripY()});
    EXPECT_EQ(Tip(), Readout(x, StripY()));

    // Away from every pane the tip goes.
    ui::move(surface(), Point{200, 5});
    EXPECT_FALSE(frame.IsTipShown());
}

TEST_F(RegionFixture, ContextMenusOfTheStripAndOfTheSelection)
{
    const Point p{XOf(0.5), StripY()};
    manager.workspace.dictionary = &dictionary;
    auto menu = ContextMenu(p, 512);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->text, "&Context");
    ASSERT_GE(menu->items.size(), 3u);
    EXPECT_EQ(menu->items[0].text, "Phonetic unit type");
    ASSERT_EQ(menu->items[0].items.size(), 120u);
    EXPECT_EQ(menu->items[0].items[3].id, 2003);
    EXPECT_EQ(menu->items[0].items[3].text, "u3");
    EXPECT_EQ(menu->items[1].text, "Region type");
    const std::vector<std::string> kinds{
        "VOICED ATTACK",      "VOICED STEADY STATE", "VOICED RELEASE", "VOICED ARTICULATION",
        "UNVOICED FRICATIVE", "UNVOICED PLOSIVE",    "SILENCE"};
    ASSERT_EQ(menu->items[1].items.size(), kinds.size());
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        EXPECT_EQ(menu->items[1].items[i].id, 510 + static_cast<int>(i));
        EXPECT_EQ(menu->items[1].items[i].text, kinds[i]);
    }
    EXPECT_TRUE(menu->items[2].separator);
    EXPECT_EQ(wnd->m_CommandRegion, 1);
    // The chosen type reaches the region.
    EXPECT_EQ(track->GetRegion(1)->GetKind(), CSmsRegion::kVoicedRelease);
    // A unit chosen from the dictionary is set by hand.
    ContextMenu(Point{XOf(0.1), StripY()}, 2007);
    EXPECT_EQ(track->GetRegion(0)->GetPhoneticUnit(), 7);
    EXPECT_TRUE(track->GetRegion(0)->GetRegionFlags() & CSmsRegion::kHasPhoneticUnit);

    // Without a dictionary "Region type" comes first.
    manager.workspace.dictionary = nullptr;
    menu = ContextMenu(p, 0);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->items[0].text, "Region type");
    // Outside the strip without a selection: no menu.
    EXPECT_FALSE(ContextMenu(Point{p.x, InsideY()}, 0));
    // With a selection, the selection menu.
    wnd->m_SelectionPresent = 1;
    menu = ContextMenu(Point{p.x, InsideY()}, 0);
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->items.size(), 1u);
    EXPECT_EQ(menu->items[0].text, "Selection");
    ASSERT_EQ(menu->items[0].items.size(), 3u);
    EXPECT_EQ(menu->items[0].items[2].id, 427);
    EXPECT_EQ(menu->items[0].items[2].text, "Convert selection to region");
    // A morph workspace has no region menu.
    wnd->m_SelectionPresent = 0;
    manager.workspace.type = 2;
    EXPECT_FALSE(ContextMenu(p, 0));
}

TEST_F(RegionFixture, StripColoursLabelsScoresAndMarkers)
{
    manager.workspace.dictionary = &dictionary;
    track->GetRegion(0)->SetPhoneticUnit(100);
    track->GetRegion(1)->SetPhoneticUnit(30);
    track->GetRegion(1)->AddMarker(0.1);
    Redraw();
    const Rect plot = pane(0).PlotRect;
    // Label boxes: colour (unit mod 25) + 2, at the foot of the pane.
    EXPECT_EQ(PixelAt(XOf(0.3) + 2, plot.bottom - 2), Colour(7));
    EXPECT_EQ(PixelAt(XOf(0.0) + 2, plot.bottom - 2), Colour(2));
    // Markers: dashed lines in colour 16 under the strip.
    EXPECT_EQ(PixelAt(XOf(0.4), plot.top + CChildWnd::kStripHeight + 1), Colour(16));
    // Region boundaries: dashed lines in colour 40.
    EXPECT_EQ(PixelAt(XOf(0.7), plot.top + CChildWnd::kStripHeight + 1), Colour(40));

    // Two states per unit; frame 0 scores the states of regions 0 and 1, the best is state 2.
    track->GetRegion(1)->SetPhoneticUnit(31);
    std::vector<std::vector<double>> scores(100, std::vector<double>(6, 0.0));
    scores[0] = {0.5, 0.25, 0.75, 0.1, 0.0, 0.0};
    wnd->SetPhoneticLabels(scores);
    wnd->m_PhoneticScoresShown = 1;
    Redraw();
    // Score boxes: colour unit + 2 while it is a drawing colour (unit 31: 33), else as labels.
    EXPECT_EQ(PixelAt(XOf(0.3) + 2, plot.top + 10 + 39 + 2), Colour(33));
    EXPECT_EQ(PixelAt(XOf(0.0) + 2, plot.top + 10 + 2), Colour(2));
    EXPECT_EQ(PixelAt(XOf(0.0) + 2, plot.top + 10 + 13 + 2), Colour(2));
    // The best state is ringed in colour 13.
    const platform::Image shown = surface().snapshot();
    int ring = 0;
    for (int x = XOf(0.3); x < XOf(0.3) + 60; ++x)
        for (int y = plot.top + 49; y < plot.top + 62; ++y)
            ring += shown.pixel(x, y) == Colour(13);
    EXPECT_GT(ring, 0);

    // One region in view, the current one: the whole strip in colour 51.
    wnd->SetXRange(0.4, 0.6, false, 0);
    wnd->SetCurrentRegion(1);
    for (int x : {plot.left + 3, plot.right - 3})
        EXPECT_EQ(PixelAt(x, plot.top + 3), Colour(51)) << x;
    // With regions hidden nothing of the overlay is drawn.
    wnd->SetXRange(0.0, 1.0, false, 0);
    wnd->m_RegionsShown = 0;
    Redraw();
    EXPECT_EQ(PixelAt(XOf(0.15), plot.top + 3), CThreePaneWnd::kBackground);
    EXPECT_EQ(PixelAt(XOf(0.3) + 2, plot.bottom - 2), CThreePaneWnd::kBackground);
}

TEST_F(RegionFixture, ScoresShorterThanTheStatesAndStaleIndexesAreHeldToWhatExists)
{
    manager.workspace.dictionary = &dictionary;
    for (int r = 0; r < 3; ++r)
        track->GetRegion(r)->SetPhoneticUnit(static_cast<unsigned char>(r));
    wnd->SetPhoneticLabels({{0.5}});
    wnd->m_PhoneticScoresShown = 1;
    wnd->SetTimeCursor(0.9, false, 0); // frame 90 of a one-frame score table
    Redraw();
    // A current region or dragged region that no longer exists moves nothing.
    wnd->m_CurrentRegionSet = 1;
    wnd->m_CurrentRegion = 9;
    wnd->m_RightEdgeGrabbed = 1;
    ui::press(surface(), kLeft, Point{XOf(0.5), InsideY()});
    ui::move(surface(), Point{XOf(0.6), InsideY()}, 0, kLeft);
    ui::release(surface(), kLeft, Point{XOf(0.6), InsideY()});
    EXPECT_TRUE(manager.edits.empty());
    wnd->m_MouseMode = CChildWnd::kMouseRegionDrag;
    wnd->m_DraggedRegion = 7;
    ui::release(surface(), kLeft, Point{XOf(0.6), StripY()}, platform::kModControl);
    EXPECT_TRUE(manager.edits.empty());
    EXPECT_EQ(track->GetRegionCount(), 3);
}

TEST_F(RegionFixture, SynchronisationBandSegmentsSelectTipAndDrag)
{
    CSynthesisParams params;
    manager.workspace.type = 2;
    manager.workspace.params = &params;
    CEnvelope* map = nullptr;
    ASSERT_EQ(params.GetEnvelope(30, &map), 0);
    ASSERT_EQ(map->GetPointCount(), 2);
    Redraw();
    // One segment: one box in colour 42 along the foot of pane 0.
    EXPECT_EQ(PixelAt(XOf(0.5), BandY()), Colour(42));

    map->AddPoint(0.5, 0.4f);
    ASSERT_EQ(map->GetPointCount(), 3);
    Click(Point{XOf(0.7), BandY()});
    EXPECT_EQ(wnd->m_SelectedMorphSegment, 1);
    ASSERT_FALSE(manager.valueCalls.empty());
    EXPECT_EQ(manager.valueCalls.back().group, 3);
    EXPECT_EQ(manager.valueCalls.back().value, 1.0);
    Redraw();
    EXPECT_EQ(PixelAt(XOf(0.7), BandY()), Colour(48));
    EXPECT_EQ(PixelAt(XOf(0.2), BandY()), Colour(42));
    ui::move(surface(), Point{XOf(0.2), BandY() + 1});
    EXPECT_EQ(Tip(), "Region 1");

    // The left point of segment 1 is grabbed by hovering near it and dragged between its neighbours.
    ui::move(surface(), Point{XOf(0.5) + 1, InsideY()});
    EXPECT_TRUE(wnd->m_LeftPointGrabbed);
    ui::press(surface(), kLeft, Point{XOf(0.5) + 1, InsideY()});
    EXPECT_EQ(wnd->m_MouseMode, CChildWnd::kMouseSyncPoint);
    ui::move(surface(), Point{XOf(0.6), InsideY()}, 0, kLeft);
    double x = 0.0;
    float y = 0.0f;
    map->GetPoint(1, &x, &y);
    EXPECT_NEAR(x, 0.6, 1e-9);
    ui::move(surface(), Point{XOf(1.0) - 1, InsideY()}, 0, kLeft);
    map->GetPoint(1, &x, &y);
    EXPECT_NEAR(x, 0.6, 1e-9);
    ui::release(surface(), kLeft, Point{XOf(1.0) - 1, InsideY()});
    EXPECT_EQ(wnd->m_MouseMode, CChildWnd::kMouseNone);
    // A second click on the selected segment deselects it.
    Click(Point{XOf(0.8), BandY()});
    EXPECT_EQ(wnd->m_SelectedMorphSegment, -1);
}

TEST_F(RegionFixture, RegionsOfAnSmsFileWorkspaceCarryTheirModelSpacePaths)
{
    manager.workspace.type = 1;
    gui::EditedPath& path = manager.workspace.path;
    track->GetRegion(1)->SetModelSpacePath({{0.1, 0.2}, {0.3, 0.4}});
    Click(Point{XOf(0.5), StripY()});
    ASSERT_EQ(path.Points.size(), 2u);
    EXPECT_EQ(path.Points[1].y, 0.4);
    EXPECT_EQ(manager.invalidated, (std::vector<int>{33}));
    // An edited path goes back into its region when another region becomes current.
    path.Points.push_back({0.5, 0.6});
    path.Modified = 1;
    Click(Point{XOf(0.1), StripY()});
    EXPECT_EQ(track->GetRegion(1)->GetModelSpacePath().size(), 3u);
    EXPECT_TRUE(track->GetRegion(1)->GetRegionFlags() & CSmsRegion::kHasPath);
    EXPECT_TRUE(path.Points.empty());
    // A click on the current region stores and empties the path and leaves no region current.
    path.Points = {{0.9, 0.9}};
    path.Modified = 1;
    Click(Point{XOf(0.1), StripY()});
    EXPECT_EQ(track->GetRegion(0)->GetModelSpacePath().size(), 1u);
    EXPECT_TRUE(path.Points.empty());
    EXPECT_EQ(path.Modified, 0);
    EXPECT_EQ(wnd->m_CurrentRegion, -1);
}
