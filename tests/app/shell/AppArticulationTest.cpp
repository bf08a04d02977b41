// The singer-template articulation workspace through the real application object: the demo template
// opens its template model, functions and articulation views; the user picks the ends of the
// articulation, moves "Position", plays it on the null device, saves and reloads the functions, and
// renders the articulation to a WAVE file that sox reads. Pixels of the views are checked too.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/shell/Lumeros2App.h"
#include "core/Envelope.h"
#include "platform/qt/Harness.h"
#include "platform/qt/PlotSurface.h"
#include "recognition/PhoneticDictionary.h"
#include "resources/Resources.h"
#include "singerdb/windows/ArticulationFunctionsWnd.h"
#include "singerdb/windows/ArticulationWnd.h"
#include "singerdb/windows/TemplateModelWnd.h"
#include "smsmodel/SmsFrame.h"
#include "support/Peers.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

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
    Ws()->ArticulationEnvelopes[1]->AddPoint(0.5, -10.0f);
    h.prompts().expect("Save articulation functions", saved);
    functions->onCommand(CArticulationFunctionsWnd::kSaveCommand);
    Ws()->ArticulationEnvelopes[1]->AddPoint(CEnvelope::kWholeEnvelope, -60.0f);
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

} // namespace
