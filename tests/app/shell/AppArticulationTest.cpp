// The singer-template articulation workspace through the real application object: the demo template
// opens its template model, functions and articulation views; the user picks the ends of the
// articulation, moves "Position", plays it on the null device, saves and reloads the functions, and
// renders the articulation to a WAVE file that sox reads. Pixels of the views are checked too.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/shell/Lumeros2App.h"
#include "core/Envelope.h"
#include "platform/qt/Harness.h"
#include "platform/qt/PlotSurface.h"
#include "recognition/PhoneticDictionary.h"
#include "resources/Resources.h"
#include "singerdb/ModelSpace.h"
#include "singerdb/PhonemeModel.h"
#include "singerdb/SingerTemplate.h"
#include "singerdb/windows/ArticulationFunctionsWnd.h"
#include "singerdb/windows/ArticulationModelsWnd.h"
#include "singerdb/windows/ArticulationWnd.h"
#include "singerdb/windows/ModelSpaceWnd.h"
#include "singerdb/windows/TemplateModelWnd.h"
#include "singerdb/windows/TimbreDescriptorWnd.h"
#include "platform/Keys.h"
#include "views/SinesWnd.h"
#include "smsmodel/EpRFrameEdits.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "support/ExpressionTrack.h"
#include "support/Peers.h"
#include "support/PictureDump.h"
#include "support/TempDir.h"
#include "support/UnitDictionary.h"
#include "support/WaitUntil.h"
#include "synthesis/RealtimeWaveRing.h"

using namespace platform;
namespace ui = platform::testing;
namespace cmd = resources::command;

namespace {

const std::filesystem::path kDemo = LUMEROS_DEMO_SINGER;

// Pixels of the colour inside the rectangle.
int Count(const Image& image, const Rect& r, Colour c)
{
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            n += image.pixel(x, y) == c ? 1 : 0;
    return n;
}

class ArticulationWorkspace : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(app.InitInstance({"--no-splash"}));
        h.prompts().expect("Open file", (kDemo / "template.sms").string());
        ASSERT_TRUE(Frame().chooseMenuItem(cmd::kOpenSingerTemplate));
        ASSERT_NE(Ws(), nullptr);
        h.prompts().expect("Load Phonetic Dictionary file", (kDemo / "dictionary.txt").string());
        ASSERT_TRUE(Frame().chooseMenuItem(cmd::kLoadPhoneticDictionary));
        h.pump();
    }
    MainFrame& Frame() { return app.GetMainFrame()->Frame(); }
    CWorkspace* Ws() { return app.GetWorkspaceManager().GetCurrentWorkspace(); }
    template <class W> W* View(int kind) { return dynamic_cast<W*>(Ws()->GetView(kind)); }
    int Unit(const char* name) { return Ws()->Dictionary->FindUnit(name); }
    Image Paint(CChildWnd& w)
    {
        w.Surface()->invalidateAll();
        h.pump();
        return w.Surface()->grab();
    }

    ui::Harness h;
    testsupport::TempDir dir;
    CLumeros2App app;
};

TEST_F(ArticulationWorkspace, ANewUserPicksTheEndsMovesThePositionPlaysAndRenders)
{
    auto* first = View<CTemplateModelWnd>(31);
    auto* second = View<CTemplateModelWnd>(32);
    auto* functions = View<CArticulationFunctionsWnd>(34);
    auto* articulation = View<CArticulationWnd>(35);
    ASSERT_TRUE(first && second && functions && articulation);
    // Both ends start at phoneme 0 and 200 Hz.
    EXPECT_EQ(Ws()->ArticulationSelection.phoneme1, 0);
    EXPECT_FLOAT_EQ(Ws()->ArticulationSelection.pitch1, 200.0f);
    EXPECT_FLOAT_EQ(Ws()->ArticulationSelection.pitch2, 200.0f);
    EXPECT_DOUBLE_EQ(Ws()->ArticulationSelection.duration, 1.0);

    const int a = Unit("a"), o = Unit("o");
    ASSERT_LT(a, 128);
    ASSERT_LT(o, 128);
    first->Combo()->choose(a);
    first->SetPitch(220.0);
    second->Combo()->choose(o);
    second->SetPitch(330.0);
    h.pump();
    EXPECT_EQ(Ws()->ArticulationSelection.phoneme1, a);
    EXPECT_EQ(Ws()->ArticulationSelection.phoneme2, o);
    EXPECT_FLOAT_EQ(Ws()->ArticulationSelection.pitch1, 220.0f);
    EXPECT_FLOAT_EQ(Ws()->ArticulationSelection.pitch2, 330.0f);

    // The articulation view's frame follows "Position": 220 Hz at the start, 330 Hz at the end.
    articulation->PositionSlider()->SetValue(0.0);
    articulation->SetPosition(0.0);
    Paint(*articulation);
    ASSERT_NE(articulation->CurrentFrame, nullptr);
    EXPECT_NEAR(articulation->CurrentFrame->GetPitch(), 220.0f, 0.01f);
    articulation->SetPosition(1.0);
    const Image spectrum = Paint(*articulation);
    EXPECT_NEAR(articulation->CurrentFrame->GetPitch(), 330.0f, 0.01f);
    // Sinusoid stems in green with their red squares; resonance curves in white.
    const Rect pane = articulation->GetPane(0)->PlotRect;
    EXPECT_GT(Count(spectrum, pane, Colour::rgb(0, 255, 0)), 20);
    EXPECT_GT(Count(spectrum, pane, Colour::rgb(255, 120, 120)), 5);
    EXPECT_GT(Count(spectrum, pane, Colour::rgb(255, 255, 255)), 50);

    // A position linked in value group 4 moves the slider to the nearest hundredth.
    articulation->OnLinkedValueChanged(0.4567, 4);
    EXPECT_DOUBLE_EQ(articulation->Position, 0.46);

    // Play the frame and the articulation on the null device, then close the view while they play.
    articulation->OnToolButton(0, CArticulationWnd::kFrameItem);
    articulation->OnToolButton(0, CArticulationWnd::kArticulationItem);
    ASSERT_NE(articulation->FramePlayer(), nullptr);
    ASSERT_NE(articulation->ArticulationPlayer(), nullptr);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return articulation->ArticulationPlayer()->GetPasses() > 5; }, 10000));

    // Functions: saved and loaded back.
    const std::string saved = dir.file("functions.sms");
    // The players read the functions under the workspace's articulation lock; edits take it too.
    {
        std::lock_guard<platform::Mutex> inputs(Ws()->ArticulationLock);
        Ws()->ArticulationEnvelopes[1]->AddPoint(0.5, -10.0f);
    }
    h.prompts().expect("Save articulation functions", saved);
    functions->onCommand(CArticulationFunctionsWnd::kSaveCommand);
    {
        std::lock_guard<platform::Mutex> inputs(Ws()->ArticulationLock);
        Ws()->ArticulationEnvelopes[1]->AddPoint(CEnvelope::kWholeEnvelope, -60.0f);
    }
    h.prompts().expect("Load articulation functions", saved);
    functions->onCommand(CArticulationFunctionsWnd::kLoadCommand);
    EXPECT_FLOAT_EQ(Ws()->ArticulationEnvelopes[1]->GetValue(0.5), -10.0f);
    h.prompts().expect("Load articulation functions", dir.file("f.env"));
    functions->onCommand(CArticulationFunctionsWnd::kLoadCommand);
    EXPECT_EQ(h.messages().unscripted().back(), "Bad extension");

    // The curves: the selected "Articulation" in its 4-pixel red pen.
    const Image curves = Paint(*functions);
    EXPECT_GT(Count(curves, functions->GetPane(0)->PlotRect, Colour::rgb(255, 0, 0)), 100);
    EXPECT_GT(Count(curves, functions->GetPane(0)->PlotRect, Colour::rgb(0, 255, 0)), 20);

    // Render the whole articulation to a WAVE file.
    const std::string wave = dir.file("articulation.wav");
    h.prompts().expect("Save articulation waveform", wave);
    articulation->onCommand(CArticulationWnd::kRenderCommand);
    ASSERT_TRUE(std::filesystem::exists(wave));
    if (testsupport::havePeer("soxi")) {
        const testsupport::PeerResult info = testsupport::runPeer({"soxi", "-D", wave});
        EXPECT_NEAR(std::stod(info.out), 1.0, 0.03);
    }

    ASSERT_TRUE(Frame().chooseMenuItem(245)); // the View menu item closes the Articulation view
    h.pump();
    EXPECT_EQ(Ws()->GetView(35), nullptr);
}


TEST_F(ArticulationWorkspace, TheModelSpaceBuildsCellsAndAPathAndPlaysIt)
{
    // "Open singer template..." opens the model space with the other articulation views.
    auto* view = View<CModelSpaceWnd>(33);
    ASSERT_NE(view, nullptr);
    Paint(*view);
    CModelSpace& space = Ws()->SingerTemplate->GetModelSpace();
    const int a = Unit("a"), o = Unit("o"), i = Unit("i");
    ASSERT_GE(a, 0);
    // Shift places the chosen phoneme's vertex.
    const double corners[3][2] = {{0.2, 0.2}, {0.8, 0.25}, {0.5, 0.8}};
    const int phonemes[3] = {a, o, i};
    for (int k = 0; k < 3; ++k) {
        view->Combo()->choose(phonemes[k]);
        const Point p = view->ModelToPixel(corners[k][0], corners[k][1]);
        view->OnLButtonDown(kModShift, p.x, p.y);
    }
    EXPECT_EQ(view->SelectedPhoneme, i);
    EXPECT_EQ(*space.GetVertexPlaced(o), 1);
    EXPECT_NEAR(space.GetVertexPosition(o)->x, 0.8, 0.01);

    // A cell after three presses near vertices (the press far away does not count).
    view->OnToolButton(0, CModelSpaceWnd::kCellItem);
    EXPECT_EQ(view->m_MouseMode, CModelSpaceWnd::kMouseCreateCell);
    const Point pa = view->ModelToPixel(0.2, 0.2), po = view->ModelToPixel(0.8, 0.25), pi = view->ModelToPixel(0.5, 0.8);
    view->OnLButtonDown(0, pa.x + 5, pa.y + 5);
    view->OnLButtonUp(0, pa.x + 5, pa.y + 5);
    const Point far = view->ModelToPixel(0.5, 0.5);
    view->OnLButtonDown(0, far.x, far.y);
    view->OnLButtonUp(0, far.x, far.y);
    EXPECT_EQ(view->PendingVertexCount, 1);
    EXPECT_EQ(space.GetTriangleCount(), 0);
    for (const Point p : {po, Point{pi.x - 3, pi.y}}) {
        view->OnLButtonDown(0, p.x, p.y);
        view->OnLButtonUp(0, p.x, p.y);
    }
    EXPECT_EQ(space.GetTriangleCount(), 1);
    EXPECT_EQ(view->m_MouseMode, 0);
    EXPECT_EQ(space.GetTriangle(0)->vertex[2], i);

    // Dragging a vertex past the edge stops at 0 and 1.
    view->OnLButtonDown(0, pi.x, pi.y);
    EXPECT_EQ(view->m_MouseMode, CModelSpaceWnd::kMouseDragVertex);
    const Rect pane = view->GetPane(0)->PlotRect;
    view->OnMouseMove(0, pane.right + 40, pane.top - 40);
    view->OnLButtonUp(0, pane.right + 40, pane.top - 40);
    EXPECT_DOUBLE_EQ(space.GetVertexPosition(i)->x, 1.0);
    EXPECT_DOUBLE_EQ(space.GetVertexPosition(i)->y, 1.0);

    // Ctrl starts a path; it keeps its first 1000 points.
    view->OnLButtonDown(kModControl, pa.x, pa.y);
    for (int k = 0; k < 1100; ++k)
        view->OnMouseMove(0, pa.x + (k % 300), pa.y - (k % 300) / 3);
    view->OnLButtonUp(0, pa.x, pa.y);
    EXPECT_EQ(Ws()->ModelSpacePoints.size(), 1000u);
    EXPECT_EQ(view->m_MouseMode, 0);

    // Pixels: cells, path and vertices.
    const Image picture = Paint(*view);
    EXPECT_GT(Count(picture, pane, Colour::rgb(120, 120, 255)), 50);
    EXPECT_GT(Count(picture, pane, Colour::rgb(180, 255, 180)), 50);
    EXPECT_GE(Count(picture, pane, Colour::rgb(255, 130, 130)), 9);

    // Linked articulation positions and player points redraw only the overlays over the kept picture.
    const int full = view->FullPictureCount();
    view->OnLinkedValueChanged(0.5, 4);
    h.pump();
    EXPECT_EQ(view->FullPictureCount(), full);
    EXPECT_DOUBLE_EQ(view->ArticulationPosition, 0.5);

    // Space plays the path; the player's cross shows; closing the view stops it.
    view->OnChar(' ');
    ASSERT_NE(view->Player(), nullptr);
    h.pump();
    const int started = view->FullPictureCount();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return view->Player()->GetPasses() > 20; }, 10000));
    h.pump();
    EXPECT_EQ(view->FullPictureCount(), started);
    view->Surface()->invalidateAll();
    h.pump();
    EXPECT_GT(Count(view->Surface()->grab(), pane, Colour::rgb(255, 150, 103)), 3);
    ASSERT_TRUE(Frame().chooseMenuItem(243)); // View > Model Space closes it
    h.pump();
    EXPECT_EQ(Ws()->GetView(33), nullptr);
}

// With a path drawn, the articulation view's play button starts the model-space player, whose point the
// model-space view shows as a cross (redrawn over its kept picture) until the player stops; the model-space
// view may close while that player runs.
TEST_F(ArticulationWorkspace, TheArticulationViewsModelSpacePlayerShowsItsPointInTheModelSpaceView)
{
    auto* view = View<CModelSpaceWnd>(33);
    auto* articulation = View<CArticulationWnd>(35);
    ASSERT_TRUE(view && articulation);
    const Point from = view->ModelToPixel(0.2, 0.2);
    view->OnLButtonDown(kModControl, from.x, from.y);
    for (int k = 1; k <= 100; ++k)
        view->OnMouseMove(0, from.x + 3 * k, from.y - k);
    view->OnLButtonUp(0, from.x + 300, from.y - 100);
    ASSERT_EQ(Ws()->ModelSpacePoints.size(), 101u);
    const Rect pane = view->GetPane(0)->PlotRect;
    const Colour cross = Colour::rgb(255, 150, 103);
    EXPECT_EQ(Count(Paint(*view), pane, cross), 0);

    articulation->OnToolButton(0, CArticulationWnd::kArticulationItem);
    ASSERT_NE(articulation->ModelSpacePlayer(), nullptr);
    EXPECT_EQ(articulation->ArticulationPlayer(), nullptr);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return articulation->ModelSpacePlayer()->GetPasses() > 20; }, 10000));
    ASSERT_NE(articulation->ModelSpaceLink(), nullptr);
    const int full = view->FullPictureCount();
    h.pump(); // the player's redraws: overlays only
    EXPECT_EQ(view->FullPictureCount(), full);
    EXPECT_GT(Count(Paint(*view), pane, cross), 3);

    articulation->OnToolButton(0, CArticulationWnd::kArticulationItem);
    EXPECT_EQ(articulation->ModelSpacePlayer(), nullptr);
    EXPECT_EQ(Count(Paint(*view), pane, cross), 0);

    // Closing the model-space view while the player runs leaves the player running alone.
    articulation->OnToolButton(0, CArticulationWnd::kArticulationItem);
    ASSERT_NE(articulation->ModelSpacePlayer(), nullptr);
    ASSERT_TRUE(Frame().chooseMenuItem(243));
    h.pump();
    EXPECT_EQ(Ws()->GetView(33), nullptr);
    const int passes = articulation->ModelSpacePlayer()->GetPasses();
    EXPECT_TRUE(
        testsupport::WaitUntil([&] { return articulation->ModelSpacePlayer()->GetPasses() > passes + 10; }, 10000));
    h.pump();
    articulation->OnToolButton(0, CArticulationWnd::kArticulationItem);
}

// Point editing in the functions view: Ctrl removes inner points only, Shift near a point adds nothing, the
// end points move only in value, "Pitch change" stops at its range, and each function keeps its own zoom.
TEST_F(ArticulationWorkspace, FunctionPointsAreEditedWithinTheirRules)
{
    auto* view = View<CArticulationFunctionsWnd>(34);
    ASSERT_NE(view, nullptr);
    Paint(*view);
    CEnvelope* articulation = Ws()->ArticulationEnvelopes[0].get();
    ASSERT_EQ(articulation->GetCount(), 4); // (0, 0), (0.2, 0), (0.8, 1), (1, 1)
    EXPECT_FLOAT_EQ(articulation->GetValue(0.1), 0.0f);
    EXPECT_FLOAT_EQ(articulation->GetValue(0.9), 1.0f);
    EXPECT_FLOAT_EQ(Ws()->ArticulationEnvelopes[1]->GetValue(0.5), -20.0f);
    const PlotPane& pane = *view->GetPane(0);
    const Rect r = pane.PlotRect;
    struct Window {
        static double XStart(const PlotPane& p) { return p.XFrom + (p.XTo - p.XFrom) * p.XOffset; }
        static double XWidth(const PlotPane& p) { return (p.XTo - p.XFrom) / p.XZoom; }
        static double YStart(const PlotPane& p) { return p.YFrom + (p.YTo - p.YFrom) * p.YOffset; }
        static double YWidth(const PlotPane& p) { return (p.YTo - p.YFrom) / p.YZoom; }
    };
    // The pixel of a value pair of the selected function.
    auto at = [&](double x, double y) {
        const double xs = Window::XStart(pane), span = Window::XWidth(pane);
        const double yt = Window::YStart(pane), yb = yt + Window::YWidth(pane);
        return Point{r.left + static_cast<int>(std::lround((x - xs) * r.width() / span)),
                     r.bottom - static_cast<int>(std::lround((y - yb) * r.height() / (yt - yb)))};
    };
    auto press = [&](int keys, Point p, Point to) {
        view->OnLButtonDown(keys, p.x, p.y);
        if (to.x != p.x || to.y != p.y)
            view->OnMouseMove(0, to.x, to.y);
        view->OnLButtonUp(0, to.x, to.y);
    };
    // "Amplitude" shows -50 .. 0 dB.
    view->SelectFunction(1);
    EXPECT_NEAR(Window::YStart(pane), 0.0, 1e-9);
    EXPECT_NEAR(Window::YStart(pane) + Window::YWidth(pane), -50.0, 1e-9);
    view->SelectFunction(0);

    press(kModControl, at(0.0, 0.0), at(0.0, 0.0)); // the first point stays
    EXPECT_EQ(articulation->GetCount(), 4);
    EXPECT_EQ(view->SelectedPoint, -1);
    press(kModControl, at(1.0, 1.0), at(1.0, 1.0)); // the last too
    EXPECT_EQ(articulation->GetCount(), 4);
    press(kModControl, at(0.2, 0.0), at(0.2, 0.0)); // an inner point goes
    EXPECT_EQ(articulation->GetCount(), 3);
    const Point near = at(0.8, 0.5);
    press(kModShift, Point{near.x + 5, near.y}, Point{near.x + 5, near.y}); // within 10 px in x: nothing added
    EXPECT_EQ(articulation->GetCount(), 3);
    press(kModShift, at(0.5, 0.5), at(0.5, 0.5)); // far from every point: added
    EXPECT_EQ(articulation->GetCount(), 4);
    press(0, at(0.0, 0.0), at(0.3, 0.6)); // the first point keeps x = 0
    double x = -1.0;
    float y = 0.0f;
    articulation->GetPoint(0, &x, &y);
    EXPECT_DOUBLE_EQ(x, 0.0);
    EXPECT_NEAR(y, 0.6f, 0.02f);

    // "Pitch change" stops at 2 and 0.5.
    view->SelectFunction(2);
    CEnvelope* change = Ws()->ArticulationEnvelopes[2].get();
    press(0, at(0.0, 1.0), Point{at(0.0, 1.0).x, r.top - 40});
    change->GetPoint(0, &x, &y);
    EXPECT_FLOAT_EQ(y, 2.0f);
    press(0, at(0.0, 2.0), Point{at(0.0, 2.0).x, r.bottom + 40});
    change->GetPoint(0, &x, &y);
    EXPECT_FLOAT_EQ(y, 0.5f);

    // Each function keeps its own zoom.
    view->FunctionXZoom[2] = 3.0;
    view->SelectFunction(2);
    Paint(*view); // the pane's view is kept for its function
    EXPECT_DOUBLE_EQ(view->GetPane(0)->XZoom, 3.0);
    view->SelectFunction(1);
    EXPECT_DOUBLE_EQ(view->GetPane(0)->XZoom, 1.0);
    Paint(*view);
    view->SelectFunction(2);
    EXPECT_DOUBLE_EQ(view->GetPane(0)->XZoom, 3.0);
}

// The articulation view's waveform button opens the pop-up real-time waveform that the running players
// feed; the two pitch switches and the "Hoarseness" slider reach the running players at once.
TEST_F(ArticulationWorkspace, TheArticulationViewsSwitchesSliderAndWaveformReachItsPlayers)
{
    auto* articulation = View<CArticulationWnd>(35);
    ASSERT_NE(articulation, nullptr);
    Paint(*articulation);
    EXPECT_TRUE(articulation->FirstPitchSwitch());
    EXPECT_TRUE(articulation->SecondPitchSwitch());
    ASSERT_NE(articulation->HoarsenessSlider(), nullptr);
    EXPECT_NEAR(articulation->HoarsenessSlider()->GetValue(), 1.0, 0.04);

    articulation->OnToolButton(0, CArticulationWnd::kFrameItem);
    articulation->OnToolButton(0, CArticulationWnd::kArticulationItem);
    ASSERT_TRUE(articulation->FramePlayer() && articulation->ArticulationPlayer());
    articulation->OnToolButton(0, CArticulationWnd::kFirstSwitchItem);
    articulation->OnToolButton(0, CArticulationWnd::kSecondSwitchItem);
    EXPECT_EQ(articulation->FramePlayer()->pitchVariation.load(), 0);
    EXPECT_EQ(articulation->ArticulationPlayer()->pitchVariation.load(), 0);
    EXPECT_EQ(articulation->ArticulationPlayer()->varyAfterBuilding.load(), 0);
    articulation->HoarsenessSlider()->SetValue(7.5);
    articulation->SetHoarseness(articulation->HoarsenessSlider()->GetValue());
    EXPECT_NEAR(articulation->ArticulationPlayer()->variationExponent.load(), 7.5, 0.05);
    articulation->onCommand(CArticulationWnd::kFirstPitchTableCommand + 2);
    EXPECT_EQ(articulation->FramePlayer()->tableSelector.load(), 2);
    EXPECT_EQ(articulation->ArticulationPlayer()->tableSelector.load(), 2);

    // The waveform frame: shown, fed by the players that run, gone with the button.
    articulation->OnToolButton(0, CArticulationWnd::kWaveItem);
    ASSERT_NE(articulation->WaveformFrame(), nullptr);
    ASSERT_NE(articulation->WaveRing(), nullptr);
    ASSERT_TRUE(articulation->FramePlayer() && articulation->ArticulationPlayer());
    EXPECT_EQ(articulation->ArticulationPlayer()->varyAfterBuilding.load(), 0); // the restart kept the switches
    EXPECT_TRUE(testsupport::WaitUntil([&] { return articulation->WaveRing()->GetWritePosition() > 0; }, 10000));
    articulation->OnToolButton(0, CArticulationWnd::kWaveItem);
    EXPECT_EQ(articulation->WaveformFrame(), nullptr);
    ASSERT_TRUE(articulation->FramePlayer() && articulation->ArticulationPlayer());
    EXPECT_EQ(articulation->ArticulationPlayer()->realtimeWindow, nullptr);
    // The view closes with its players and frame.
    articulation->OnToolButton(0, CArticulationWnd::kWaveItem);
    ASSERT_TRUE(Frame().chooseMenuItem(245));
    h.pump();
    EXPECT_EQ(Ws()->GetView(35), nullptr);
}

// The template-model view's display modes: "Resonances" draws the model's resonances; "Zone points" draws
// the phoneme model's frame, or with key "z" the morph of the two template frames that bracket the pitch.
TEST_F(ArticulationWorkspace, TheTemplateModelViewDrawsItsDisplayModesAndTheZoneMorph)
{
    auto* view = View<CTemplateModelWnd>(31);
    ASSERT_NE(view, nullptr);
    view->Combo()->choose(Unit("a"));
    view->SetPitch(230.0);
    const Rect pane = view->GetPane(1)->PlotRect;
    EXPECT_EQ(view->m_DisplayMode, 1);
    const Image resonances = Paint(*view);
    testsupport::DumpPicture(resonances, "template-model-resonances");
    EXPECT_GT(Count(resonances, pane, Colour::rgb(255, 255, 255)), 50);
    EXPECT_GT(Count(resonances, pane, Colour::rgb(255, 120, 120)), 5);

    view->ModeCombo()->choose(0);
    EXPECT_EQ(view->m_DisplayMode, 0);
    const Image zones = Paint(*view);
    EXPECT_EQ(Count(zones, pane, Colour::rgb(255, 255, 255)), 0);
    EXPECT_GT(Count(zones, pane, Colour::rgb(255, 120, 120)), 5);
    ASSERT_TRUE(view->UpdateModelFrame());
    const CEnvelope* plain = view->ModelFrame.GetSpectralShape();
    std::vector<float> before;
    if (plain)
        for (double x = 0.01; x < 0.5; x += 0.01)
            before.push_back(plain->GetValue(x));

    // The morph: between the bracketing frames' shapes.
    CSmsFrame *lower = nullptr, *lower1 = nullptr, *upper = nullptr, *upper1 = nullptr;
    float w = 0.0f, w1 = 0.0f;
    Ws()->SingerTemplate->GetPhonemeModel()->FindTemplateFrames(230.0f, Unit("a"), &lower, &lower1, &upper, &upper1, &w,
                                                                &w1);
    ASSERT_TRUE(lower && upper);
    view->OnChar('z');
    EXPECT_TRUE(view->m_InterpolateFrames);
    ASSERT_TRUE(view->UpdateModelFrame());
    const CEnvelope* morph = view->ModelFrame.GetSpectralShape();
    if (lower->GetSpectralShape() && upper->GetSpectralShape() && lower != upper) {
        ASSERT_NE(morph, nullptr);
        int between = 0, n = 0;
        for (double x = 0.01; x < 0.5; x += 0.01, ++n) {
            const float a = lower->GetSpectralShape()->GetValue(x), b = upper->GetSpectralShape()->GetValue(x);
            const float v = morph->GetValue(x);
            between += v >= std::min(a, b) - 1.0f && v <= std::max(a, b) + 1.0f ? 1 : 0;
        }
        EXPECT_GT(between, n * 3 / 4);
    }
    const Image morphed = Paint(*view);
    testsupport::DumpPicture(morphed, "template-model-zone-morph");
    EXPECT_GT(Count(morphed, pane, Colour::rgb(255, 120, 120)), 5);
    view->OnChar('z');
    EXPECT_FALSE(view->m_InterpolateFrames);
}

// The template-model views are sinusoidal-track windows: a resonance of the model frame is selected and
// dragged with the mouse, the moved resonance is drawn where it went and kept until the pitch changes,
// and "s" loops the model frame on the null device.
TEST_F(ArticulationWorkspace, TheTemplateModelViewsAreSinesWindowsThatDragAndPlayTheirModel)
{
    for (int kind : {31, 32}) {
        auto* sines = dynamic_cast<CSinesWnd*>(Ws()->GetView(kind));
        ASSERT_NE(sines, nullptr) << kind;
        EXPECT_NE(dynamic_cast<CTemplateModelWnd*>(sines), nullptr);
        EXPECT_TRUE(sines->GetPane(0)->Hidden);
        EXPECT_FALSE(sines->GetPane(1)->Hidden);
        EXPECT_EQ(sines->m_MaxSines, 10000);
        EXPECT_EQ(sines->ModeCombo()->current(), 1);
    }
    auto* view = View<CTemplateModelWnd>(31);
    auto* second = View<CTemplateModelWnd>(32);
    auto* articulation = View<CArticulationWnd>(35);
    ASSERT_TRUE(view && second && articulation);
    view->Combo()->choose(Unit("a"));
    view->PitchSlider()->SetValue(220.0);
    view->SetPitch(220.0);
    EXPECT_EQ(view->m_ToolRows[1][CTemplateModelWnd::kLabelItem].LabelText, "Pitch 220");

    // The second view changes only the end, and the articulation view draws the new end.
    Paint(*articulation);
    const int built = articulation->Builder().GetBuildCount();
    second->Combo()->choose(Unit("o"));
    second->SetPitch(330.0);
    h.pump();
    testsupport::DumpPicture(Paint(*second), "template-model-2-o-330");
    EXPECT_EQ(Ws()->ArticulationSelection.phoneme1, Unit("a"));
    EXPECT_FLOAT_EQ(Ws()->ArticulationSelection.pitch1, 220.0f);
    EXPECT_EQ(Ws()->ArticulationSelection.phoneme2, Unit("o"));
    Paint(*articulation);
    EXPECT_GT(articulation->Builder().GetBuildCount(), built);

    Paint(*view);
    const int builds = view->ModelBuilds();
    ASSERT_TRUE(view->ModelFrame.HasResonances(0));
    ASSERT_GE(view->ModelFrame.GetEpRRow(0).resonanceCount, 2);
    const PlotPane& pane = *view->GetPane(1);
    const Rect r = pane.PlotRect;
    const double nyquist = Ws()->GetView(31)->m_pDataObject->GetNyquistFrequency();
    auto column = [&](double f) {
        return r.left + static_cast<int>((f / nyquist - pane.XOffset) * r.width() * pane.XZoom);
    };
    auto row = [&](double db) {
        return r.bottom -
               static_cast<int>((db + 100.0 * pane.YOffset + 100.0 / pane.YZoom) * r.height() * pane.YZoom / 100.0);
    };
    const CResonance& first = *view->ModelFrame.GetEpRRow(0).resonances[1];
    const double f0 = first.GetFrequency();
    const int x0 = column(f0), y0 = row(eprdrag::DrawnLevel(view->ModelFrame, 0, first));
    // A click on it selects it; Alt and a drag of 40 pixels to the right, in steps, moves it.
    view->OnLButtonDown(0, x0, y0);
    view->OnLButtonUp(0, x0, y0);
    ASSERT_EQ(view->SelectedResonance(), 1);
    view->OnLButtonDown(platform::kModAlt, x0, y0);
    for (int dx = 2; dx <= 40; dx += 2)
        view->OnMouseMove(platform::kModAlt, x0 + dx, y0);
    view->OnLButtonUp(platform::kModAlt, x0 + 40, y0);
    const int moved = view->SelectedResonance();
    ASSERT_GE(moved, 0);
    const double f1 = view->ModelFrame.GetEpRRow(0).resonances[moved]->GetFrequency();
    const double hzPerPixel = nyquist / r.width() / pane.XZoom;
    EXPECT_NEAR(f1 - f0, 40.0 * hzPerPixel, 2.0 * hzPerPixel);

    // Drawn where it went: the selected resonance's squares peak at the new column, and the edit is kept.
    const Image dragged = Paint(*view);
    testsupport::DumpPicture(dragged, "template-model-dragged");
    EXPECT_EQ(view->ModelBuilds(), builds);
    EXPECT_DOUBLE_EQ(view->ModelFrame.GetEpRRow(0).resonances[moved]->GetFrequency(), f1);
    // The middle of the topmost row of its squares.
    int topX = -1;
    for (int y = r.top; y < r.bottom && topX < 0; ++y) {
        int first = -1, last = -1;
        for (int x = r.left; x < r.right; ++x)
            if (dragged.pixel(x, y) == Colour::rgb(200, 200, 255)) {
                first = first < 0 ? x : first;
                last = x;
            }
        if (first >= 0)
            topX = (first + last) / 2 + 1; // a square spans its column - 2 .. + 1
    }
    ASSERT_GE(topX, 0);
    EXPECT_NEAR(topX, column(f1), 4);
    EXPECT_GT(Count(dragged, r, Colour::rgb(255, 120, 120)), 5);

    // "s" loops the model frame and stops it again; a new pitch rebuilds the model frame.
    view->OnChar('s');
    ASSERT_NE(view->FramePlayer(), nullptr);
    EXPECT_TRUE(view->ItemOn(CSinesWnd::kLoopItem));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return view->FramePlayer()->GetPasses() > 3; }, 10000));
    // The running player takes the frame of a new pitch and goes on.
    view->SetPitch(330.0);
    const int passes = view->FramePlayer()->GetPasses();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return view->FramePlayer()->GetPasses() > passes + 3; }, 10000));
    EXPECT_GT(view->ModelBuilds(), builds);
    view->OnChar('s');
    EXPECT_EQ(view->FramePlayer(), nullptr);
    EXPECT_FALSE(view->ItemOn(CSinesWnd::kLoopItem));
}

// A template-model view without a track draws nothing and does not play; a dictionary of more than 128
// units lists its first 128.
TEST_F(ArticulationWorkspace, TheTemplateModelViewNeedsATrackAndListsAtMost128Units)
{
    CTemplateModelWnd bare(app.GetWorkspaceManager().Fonts.data(), app.GetWorkspaceManager().LevelColors.data(), 201,
                           nullptr);
    bare.SetViewKind(CChildWnd::kNoViewKind);
    ASSERT_EQ(bare.Create(&h.host()), 0);
    bare.MoveWindow(Rect{0, 0, 500, 300}, true);
    bare.ShowWindow(true);
    const Image blank = Paint(bare);
    EXPECT_EQ(Count(blank, bare.GetPane(1)->PlotRect, Colour::rgb(255, 120, 120)), 0);
    bare.OnToolButton(0, CSinesWnd::kLoopItem);
    EXPECT_EQ(bare.FramePlayer(), nullptr);
    bare.DestroyWindow();

    auto big = std::make_unique<CPhoneticDictionary>();
    std::vector<testsupport::UnitSpec> units;
    for (int i = 0; i < 150; ++i)
        units.push_back({"u" + std::to_string(i)});
    testsupport::AddUnits(*big, units);
    // The loaded dictionary stays alive: the phoneme model reads it.
    CPhoneticDictionary* loaded = Ws()->Dictionary;
    auto loadedOwned = std::move(Ws()->OwnedDictionary);
    Ws()->SetDictionary(std::move(big));
    auto* view = View<CTemplateModelWnd>(32);
    Paint(*view);
    EXPECT_EQ(view->Combo()->count(), 128);
    view->SelectPhoneme(140);
    EXPECT_EQ(view->Phoneme, 0);
    view->SelectPhoneme(127);
    EXPECT_EQ(view->Phoneme, 127);
    EXPECT_EQ(Ws()->ArticulationSelection.phoneme2, 127);
    Ws()->OwnedDictionary = std::move(loadedOwned);
    Ws()->Dictionary = loaded;
    Paint(*view);
    EXPECT_EQ(view->Dictionary, Ws()->Dictionary);
}

// In an SMS-file workspace without a path the model-space view draws the track's trajectory around the time
// cursor: the points 0.3 s on each side (those within 0.05 s in their own colour), only when both ends
// lie inside regions.
TEST(ModelSpaceTrajectory, PointsAroundTheTimeCursorWhenBothEndsLieInRegions)
{
    CSmsTrack track;
    track.SetFramePeriod(0.01);
    for (int r = 0; r < 2; ++r) {
        auto region = std::make_unique<CSmsRegion>();
        region->SetDuration(1.0);
        std::vector<CSmsRegion::PathPoint> path;
        for (int i = 0; i < 100; ++i) // a point every 10 ms
            path.push_back({r + 0.001 * i, 0.5});
        region->SetModelSpacePath(std::move(path));
        region->SetRegionFlags(region->GetRegionFlags() | CSmsRegion::kHasPath);
        track.AddRegion(std::move(region), -1);
    }
    ASSERT_DOUBLE_EQ(track.GetRegionStart(1), 1.0);
    // Across the boundary: 0.705 .. 1.305 s, from the point at 0.705 (0.70 .. 0.71) to the one before the one
    // at 1.305.
    const auto points = CModelSpaceWnd::Trajectory(track, 1.005);
    ASSERT_EQ(points.size(), 60u);
    EXPECT_NEAR(points.front().x, 0.07, 1e-9);
    EXPECT_NEAR(points.back().x, 1.029, 1e-9);
    int near = 0;
    for (const auto& p : points)
        near += p.nearCursor ? 1 : 0;
    EXPECT_EQ(near, 10); // 0.96 .. 1.05 s, strictly within 0.05 s of 1.005
    // The end at 2.1 s lies outside every region: nothing.
    EXPECT_TRUE(CModelSpaceWnd::Trajectory(track, 1.8).empty());
}

TEST_F(ArticulationWorkspace, ModelSpaceCellMenusReachEveryCell)
{
    auto* view = View<CModelSpaceWnd>(33);
    ASSERT_NE(view, nullptr);
    CModelSpace& space = Ws()->SingerTemplate->GetModelSpace();
    for (int v = 0; v < 3; ++v) {
        *space.GetVertexPlaced(v) = 1;
        *space.GetVertexPosition(v) = ModelSpacePoint{0.1 + 0.3 * v, 0.1 + 0.2 * (v % 2)};
    }
    space.SetTriangleCount(45);
    for (int c = 0; c < 45; ++c) {
        ModelSpaceTriangle* t = space.GetTriangle(c);
        t->vertex[0] = 0;
        t->vertex[1] = 1;
        t->vertex[2] = c % 3;
        space.ComputeTriangleNormals(c);
    }
    const MenuModel menu = view->ContextMenu();
    const MenuItem& cells = menu.bar().at(0).items.at(1);
    ASSERT_EQ(cells.items.at(0).items.size(), 45u);
    EXPECT_EQ(cells.items.at(0).items.at(44).text, "44");
    EXPECT_EQ(cells.items.at(1).items.at(44).id, CModelSpaceWnd::SelectCellCommand(44));
    // Select cell 44, delete cell 40 below it: the same cell stays selected; 40 goes.
    space.GetTriangle(40)->vertex[2] = 2;
    space.GetTriangle(41)->vertex[2] = 0;
    view->onCommand(CModelSpaceWnd::SelectCellCommand(44));
    EXPECT_EQ(view->SelectedCell, 44);
    view->onCommand(CModelSpaceWnd::DeleteCellCommand(40));
    EXPECT_EQ(space.GetTriangleCount(), 44);
    EXPECT_EQ(view->SelectedCell, 43);
    EXPECT_EQ(space.GetTriangle(40)->vertex[2], 0);
    // At 256 cells the create button enters no cell creation.
    space.SetTriangleCount(256);
    view->OnToolButton(0, CModelSpaceWnd::kCellItem);
    EXPECT_EQ(view->m_MouseMode, 0);
}

TEST_F(ArticulationWorkspace, ArticulationModelsDrawOneFramePerColumnWithBrightenedResonances)
{
    // Level colours: -100 dB black, 0 dB doubled and capped.
    EXPECT_EQ(CArticulationModelsWnd::LevelColour(Colour::rgb(128, 64, 32), 0.0), Colour::rgb(0, 0, 0));
    EXPECT_EQ(CArticulationModelsWnd::LevelColour(Colour::rgb(128, 64, 32), 100.0), Colour::rgb(255, 128, 64));

    ASSERT_TRUE(Frame().chooseMenuItem(246));
    h.pump();
    auto* view = View<CArticulationModelsWnd>(36);
    ASSERT_NE(view, nullptr);
    View<CTemplateModelWnd>(31)->Combo()->choose(Unit("a"));
    View<CTemplateModelWnd>(31)->SetPitch(220.0);
    View<CTemplateModelWnd>(32)->Combo()->choose(Unit("o"));
    h.pump();
    const int before = view->FramesBuilt();
    const Image image = Paint(*view);
    const Rect pane = view->GetPane(0)->PlotRect;
    EXPECT_EQ(view->FramesBuilt() - before, pane.width());
    int coloured = 0;
    for (int y = pane.top; y < pane.bottom; ++y)
        for (int x = pane.left; x < pane.right; ++x)
            coloured += image.pixel(x, y) != Colour::rgb(0, 0, 0) && image.pixel(x, y) != Colour::rgb(200, 200, 200);
    EXPECT_GT(coloured, pane.width());
    // Pitches outside 0..1500 Hz are clamped.
    Ws()->ArticulationSelection.pitch1 = 2000.0f;
    Ws()->ArticulationSelection.pitch2 = -5.0f;
    Paint(*view);
    EXPECT_FLOAT_EQ(view->BeginPitchUsed(), 1500.0f);
    EXPECT_FLOAT_EQ(view->EndPitchUsed(), 0.0f);
}

TEST_F(ArticulationWorkspace, TimbreDescriptorsAreNormalisedDrawnAndRead)
{
    // A track of 50 frames whose descriptor 2 runs -0.2 .. 0.5, 5 is 0 and 7 holds a huge value.
    const std::unique_ptr<CSmsTrack> owned = testsupport::MakeExpressionTrack(50, 0.01, [](int k, testsupport::ExpressionFrame* f) {
        f->block[2] = static_cast<float>(-0.2 + 0.7 * k / 49.0);
        f->block[7] = k == 10 ? 2e10f : 0.25f;
    });
    CSmsTrack& track = *owned;
    ASSERT_NEAR(track.GetDuration(), 0.5, 1e-9);

    CTimbreDescriptorWnd view(app.GetWorkspaceManager().Fonts.data(), nullptr);
    view.SetViewKind(CChildWnd::kNoViewKind);
    view.SetDataObject(&track);
    ASSERT_EQ(view.Create(&h.host()), 0);
    view.MoveWindow(Rect{0, 0, 600, 300}, true);
    view.ShowWindow(true);
    view.ChooseDescriptor(0, 3); // descriptor 2
    view.ChooseDescriptor(1, 6); // descriptor 5
    view.ChooseDescriptor(2, 8); // descriptor 7
    EXPECT_EQ(view.SlotDescriptor[0], 2);
    EXPECT_EQ(view.SlotDescriptor[1], 5);
    view.onCommand(CTimbreDescriptorWnd::kNormalizeAllCommand);
    EXPECT_FLOAT_EQ(view.DescriptorRange[2][0], -0.5f);
    EXPECT_FLOAT_EQ(view.DescriptorRange[2][1], 0.5f);
    EXPECT_FLOAT_EQ(view.DescriptorRange[5][1], 0.0f);
    EXPECT_FLOAT_EQ(view.DescriptorRange[7][1], 0.25f);

    view.ChooseDescriptor(2, 0);
    const Image image = Paint(view);
    testsupport::DumpPicture(image, "timbre-descriptors");
    const Rect pane = view.GetPane(0)->PlotRect;
    // Slot 0 (colour 7) reaches the top at the end; slot 1 (range (0, 0)) lies flat at 0.
    int topRow = pane.bottom;
    for (int y = pane.bottom - 1; y >= pane.top - 2; --y)
        if (Count(image, Rect{pane.left, y, pane.right, y + 1}, view.DrawingColour(7)) > 0)
            topRow = y;
    EXPECT_LE(topRow, pane.top + CChildWnd::kStripHeight + 1); // below the region strip
    EXPECT_GT(Count(image, pane, view.DrawingColour(7)), pane.width() / 2);
    EXPECT_GT(Count(image, Rect{pane.left, pane.top + pane.height() / 2 - 1, pane.right, pane.top + pane.height() / 2 + 2},
                    view.DrawingColour(14)),
              pane.width() / 2);
    EXPECT_EQ(view.m_ToolRows[0][0].LabelText, "-0.500 to 0.500");

    // The readout: Tab lists every slot, Shift the descriptor values, F3 the help.
    std::string text;
    view.FormatCursorText(0.25, 0.5, 0, &text);
    EXPECT_EQ(text, "0.2500 seconds, 0.5000");
    view.OnToolButton(0, 0);
    view.FormatCursorText(0.25, 0.5, 0, &text);
    EXPECT_NE(text.find("timbreDescriptorBreathiness 0.2500"), std::string::npos);
    view.OnKeyDown(platform::key::kShift);
    view.FormatCursorText(0.245, 0.5, 0, &text);
    EXPECT_NE(text.find("timbreDescriptorBreathiness 0.1500"), std::string::npos);
    view.OnKeyUp(platform::key::kShift);
    view.OnKeyDown(platform::key::kTab);
    view.FormatCursorText(0.25, 0.5, 0, &text);
    EXPECT_NE(text.find("timbreDescriptorShout 0.0000"), std::string::npos);
    EXPECT_NE(text.find("none"), std::string::npos);
    view.OnKeyUp(platform::key::kTab);
    view.OnKeyDown(platform::key::function(3));
    view.FormatCursorText(0.25, 0.5, 0, &text);
    EXPECT_NE(text.find("** HELP **"), std::string::npos);
    view.OnKeyUp(platform::key::function(3));

    // "none" clears the slot's curve and label.
    view.ChooseDescriptor(0, 0);
    EXPECT_EQ(view.SlotDescriptor[0], -1);
    const Image cleared = Paint(view);
    EXPECT_EQ(view.m_ToolRows[0][0].LabelText, "");
    EXPECT_EQ(Count(cleared, pane, view.DrawingColour(7)), 0);
}

} // namespace
