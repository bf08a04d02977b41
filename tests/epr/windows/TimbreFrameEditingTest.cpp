// Editing in the Timbre Frame window with real widgets offscreen: Ctrl-presses, Shift-drags and keys
// through Qt's event delivery change the frame, the added resonance is painted and named by the hover
// tip, and the context menu's phoneme items keep clear of the resonance items for 300 units.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "app/WorkspaceFixture.h"
#include "core/Envelope.h"
#include "epr/windows/TimbreFrameWnd.h"
#include "platform/Keys.h"
#include "platform/qt/PopupMenu.h"
#include "recognition/PhoneticDictionary.h"
#include "resources/Resources.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/ResonanceFile.h"
#include "support/TempDir.h"
#include "support/UnitDictionary.h"

namespace {

namespace ui = platform::testing;
using platform::MouseButton;

// Builds the Timbre Frame window when the workspace is asked for view kind 43. For other kinds it
// leaves the view as it was and still reports success, so the caller has to look at the pointer.
class FrameBuilder : public ViewBuilder {
public:
    int BuildView(CWorkspaceManager& manager, int index, int kind, std::unique_ptr<CChildWnd>* view) override
    {
        if (kind == 43)
            *view = std::make_unique<CTimbreFrameWnd>(manager.Fonts.data(), manager.GetWorkspace(index)->MainFrame);
        if (*view)
            (*view)->m_pWorkspace = manager.GetWorkspace(index);
        return kWorkspaceOk;
    }
};

// A frame with one resonance at 5000 Hz and an excitation without resonances of its own. A
// resonance added by a test therefore gets index 1, and the 600 Hz bandwidth tells this one from
// the new one.
std::unique_ptr<CSmsFrame> MakeFrame()
{
    auto frame = std::make_unique<CSmsFrame>();
    frame->AllocatePitch(0);
    frame->SetStoredPitch(100.0f);
    frame->AllocateResonances(0, 1, 1);
    frame->GetEpRRow(0).resonances[0]->Set(5000.0, -6.0, 600.0);
    frame->AllocateExcitationResonances(0, 0, 1);
    frame->GetEpRRow(0).excitationGain = -30.0f;
    frame->GetEpRRow(0).excitationSlopeDepth = 10.0f;
    frame->GetEpRRow(0).excitationSlope = -0.0001f;
    return frame;
}

class TimbreFrameEditing : public WorkspaceFixture {
protected:
    void SetUp() override
    {
        resources::RegisterBitmaps();
        // The builder has to be in place before the show command below, which is what asks for the
        // view.
        manager.SetViewBuilder(&builder);
        index = Create(kSmsFileWorkspace);
        Activate(index);
        ws = manager.GetWorkspace(index);
        ViewRequest request;
        request.Kind = 43;
        request.Show = 1;
        ASSERT_EQ(manager.WorkspaceCommand(index, kShowView, &request, kShowNormal), kWorkspaceOk);
        h.pump();
        wnd = dynamic_cast<CTimbreFrameWnd*>(ws->GetView(43));
        ASSERT_NE(wnd, nullptr);
        // The temporary frame is gone after this statement, so tests reach the edited frame
        // through wnd->Frame. The 22050 Hz given here is also the full width of the axis in At.
        wnd->OpenFrame(*MakeFrame(), 22050.0f, "frame");
        h.pump();
    }
    // The answerer is global and holds references to a test's local variables, so it must not
    // outlive the test.
    void TearDown() override { platform::setPopupAnswerer(nullptr); }
    // The client point of (f Hz, level dB) in the unzoomed pane.
    platform::Point At(double f, double level)
    {
        // Both axes are linear: 8000 Hz lies at 8000 / 22050 = 0.36 of the width and -50 dB at 50
        // / 140 = 0.36 of the height. Adding 0.5 rounds to the nearest pixel.
        const platform::Rect r = wnd->GetPane(0)->PlotRect;
        return {r.left + static_cast<int>(f / 22050.0 * r.width() + 0.5),
                r.top + static_cast<int>(-level / 140.0 * r.height() + 0.5)};
    }

    FrameBuilder builder;
    int index = -1;
    CWorkspace* ws = nullptr;
    CTimbreFrameWnd* wnd = nullptr;
};

TEST_F(TimbreFrameEditing, CtrlPressAddsAResonanceUnderThePointerThatTheTipNames)
{
    auto& s = *wnd->Surface();
    const platform::Point p = At(8000.0, -50.0);
    ui::press(s, MouseButton::Left, p, platform::kModControl);
    ui::release(s, MouseButton::Left, p, platform::kModControl);
    const SmsEpRRow& row = wnd->Frame->GetEpRRow(0);
    ASSERT_EQ(row.resonanceCount, 2);
    ASSERT_EQ(wnd->SelectedResonance, 1);
    const CResonance& added = *row.resonances[1];
    // The pointer cannot be more exact than one column, so the tolerance is the number of hertz a
    // column covers.
    EXPECT_NEAR(added.GetFrequency(), 8000.0, 22050.0 / wnd->GetPane(0)->PlotRect.width());
    // Its peak is painted at the pointer (the selected resonance's 4 x 4 square).
    wnd->RedrawAll();
    h.pump();
    const platform::Image image = wnd->Surface()->grab();
    int hits = 0;
    // Searching 7 x 7 pixels allows for rounding of the peak's position, and one pixel in the
    // colour of the selection is enough.
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx)
            hits += image.pixel(p.x + dx, p.y + dy) == platform::Colour::rgb(200, 200, 255);
    EXPECT_GT(hits, 0);
    ui::move(s, p);
    EXPECT_NE(wnd->LastTip().find("/nNear Resonance (A,F,Bw)=("), std::string::npos) << wnd->LastTip();
    // Bandwidth comes last in the tip. The value 200 belongs to the new resonance, as the first
    // one has 600.
    EXPECT_NE(wnd->LastTip().find(",200)"), std::string::npos) << wnd->LastTip();

    // A Shift-drag far down stops the bandwidth at 20 Hz, up at 1500 Hz.
    ui::press(s, MouseButton::Left, p, platform::kModShift);
    ui::move(s, {p.x, p.y + 400}, platform::kModShift, MouseButton::Left);
    ui::release(s, MouseButton::Left, {p.x, p.y + 400}, platform::kModShift);
    EXPECT_EQ(row.resonances[1]->GetBandwidth(), 20.0);
    // The handlers are called directly here with a point 2000 pixels higher, far outside the
    // widget.
    wnd->OnLButtonDown(platform::kModShift, p.x, p.y);
    wnd->OnMouseMove(platform::kModShift, p.x, p.y - 2000);
    wnd->OnLButtonUp(platform::kModShift, p.x, p.y - 2000);
    EXPECT_EQ(row.resonances[1]->GetBandwidth(), 1500.0);

    // Keys: '.' removes the selection, 'd' the row's model.
    wnd->OnChar('.');
    EXPECT_EQ(row.resonanceCount, 1);
    // The selected index 1 no longer exists after the deletion, so the selection falls back to the
    // remaining resonance.
    EXPECT_EQ(wnd->SelectedResonance, 0);
    wnd->OnChar('d');
    EXPECT_FALSE(wnd->Frame->HasResonances(0));
    EXPECT_FALSE(wnd->Frame->HasExcitation(0));
}

TEST_F(TimbreFrameEditing, ContextMenuItemsReachTheFilesAndThreeHundredPhonemesKeepTheirOwnIds)
{
    ws->SetDictionary(std::make_unique<CPhoneticDictionary>());
    std::vector<testsupport::UnitSpec> units;
    // 300 units are more than the 256 ids counted for phoneme items below, so the test also covers
    // a dictionary larger than that block.
    for (int i = 0; i < 300; ++i)
        units.push_back({"u" + std::to_string(i), 0, 0});
    testsupport::AddUnits(*ws->Dictionary, units);
    std::vector<int> ids;
    platform::setPopupAnswerer([&](const platform::MenuItem& popup, platform::Point) {
        // Menus nest, so the walk calls itself for each child. It collects items that have an id
        // and no children, which leaves out submenu titles.
        std::function<void(const platform::MenuItem&)> walk = [&](const platform::MenuItem& item) {
            if (item.items.empty() && item.id)
                ids.push_back(item.id);
            for (const auto& child : item.items)
                walk(child);
        };
        walk(popup);
        // Returning an id stands for the user choosing that item, so the save runs as part of
        // showing the menu.
        return CTimbreFrameWnd::kSaveResonancesCommand;
    });
    testsupport::TempDir dir;
    // The answer to the file prompt has to be queued before the menu opens, because the chosen
    // command asks for it.
    h.prompts().expect("Save resonances", dir.file("frame.sms"));
    wnd->ShowContextMenu({30, 30});
    h.pump();
    // adjacent_find compares neighbours, so equal ids have to be brought together by sorting
    // first.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), CTimbreFrameWnd::kSelectResonanceCommand), ids.end());
    // Every named unit has an item of its own, none inside the resonance items' range.
    int named = 0;
    for (int i = 0; i < 256; ++i)
        named += ws->Dictionary->GetUnitName(i) != nullptr;
    const auto phonemes = std::count_if(ids.begin(), ids.end(), [](int id) {
        return id >= CTimbreFrameWnd::kEstimatePhonemeCommand && id < CTimbreFrameWnd::kEstimatePhonemeCommand + 256;
    });
    // Without this check, zero named units and zero phoneme items would also agree.
    EXPECT_GT(named, 100);
    EXPECT_EQ(phonemes, named);
    // The frame holds one resonance, so exactly one id falls in the range from 2600 to 2625. A
    // phoneme id straying into it would raise the count.
    EXPECT_EQ(std::count_if(ids.begin(), ids.end(), [](int id) { return id >= 2600 && id < 2626; }), 1);
    // The chosen item saved the resonances; loading them into another frame restores them.
    CSmsFrame other;
    ASSERT_EQ(resonancefile::Load(dir.file("frame.sms"), &other), resonancefile::kOk);
    // Comparing the encoded form covers what the file format stores, without listing the fields
    // here.
    EXPECT_EQ(resonancefile::Encode(other), resonancefile::Encode(*wnd->Frame));
    // Estimating without a phoneme model says so.
    wnd->onCommand(CTimbreFrameWnd::kEstimatePhonemeCommand + 250);
    EXPECT_EQ(h.messages().texts().back(), "Needed a phonetic model!");
}

} // namespace
