// The karaoke features window offscreen in a karaoke workspace: the slots' curves against the pane
// mapping, the active slot, the labels after the range commands, the readout with Tab and Shift, the
// lists, and damaged frames; the slot model's ranges and normalising without a window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <optional>

#include "app/WorkspaceFixture.h"
#include "karaoke/KaraokeFeatureSlots.h"
#include "karaoke/windows/KaraokeFeaturesWnd.h"
#include "platform/Keys.h"
#include "platform/qt/ComboList.h"
#include "platform/qt/Harness.h"
#include "platform/qt/PopupMenu.h"
#include "resources/Resources.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsGeneric.h"
#include "smsmodel/SmsTrack.h"
#include "support/ExpressionTrack.h"

using platform::Colour;
using platform::Point;
using platform::Rect;

namespace {

constexpr double T = 256.0 / 44100.0;
constexpr int kFrames = 200;
constexpr int kEnergy = 67, kDeltaPitch = 0, kVibratoDepth = 91;

std::unique_ptr<CSmsFile> FileOf(std::unique_ptr<CSmsTrack> track)
{
    auto file = std::make_unique<CSmsFile>();
    CSmsGeneric* generic = file->AddNewGeneric(-1);
    generic->SetLayoutCode(1);
    generic->AppendTrack(std::move(track));
    return file;
}

// Energy 1 everywhere, VibratoDepth 250, DeltaPitch from -120 to 80.
std::unique_ptr<CSmsTrack> Take()
{
    return testsupport::MakeExpressionTrack(kFrames, T, [](int k, testsupport::ExpressionFrame* f) {
        f->block[kEnergy] = 1.0f;
        f->block[kVibratoDepth] = 250.0f;
        f->block[kDeltaPitch] = -120.0f + 200.0f * k / (kFrames - 1);
    });
}

struct FeaturesWndTest : WorkspaceFixture {
    FeaturesWndTest()
    {
        resources::RegisterBitmaps();
        platform::KeyState::reset();
        const int index = Create(kKaraokeWorkspace);
        Activate(index);
        ws = manager.GetWorkspace(index);
    }
    ~FeaturesWndTest() override
    {
        platform::setPopupAnswerer(nullptr);
        platform::KeyState::reset();
    }
    CKaraokeFeaturesWnd& Open()
    {
        auto window = std::make_unique<CKaraokeFeaturesWnd>();
        window->m_pWorkspace = ws;
        window->Create(&frame.Frame().workArea());
        window->SetViewKind(72);
        window->MoveWindow(Rect{0, 0, 605, 405}, true);
        window->ShowWindow(true);
        wnd = window.get();
        ws->Views[72] = std::move(window);
        h.pump();
        return *wnd;
    }
    void Choose(int slot, int feature)
    {
        wnd->FeatureList(slot)->choose(feature + 1);
        h.pump();
    }
    platform::Image Paint()
    {
        wnd->RedrawAll();
        h.pump();
        return wnd->Surface()->snapshot();
    }
    const Rect& R() const { return wnd->m_Panes[0].PlotRect; }
    // Rows of a colour in a column of the pane.
    std::vector<int> Rows(const platform::Image& image, int x, Colour c) const
    {
        std::vector<int> rows;
        for (int y = R().top; y < R().bottom; ++y)
            if (image.pixel(x, y) == c)
                rows.push_back(y);
        return rows;
    }
    Colour SlotColour(int slot) const { return wnd->DrawingColour(CKaraokeFeatureSlots::GetSlotColorIndex(slot)); }

    CWorkspace* ws = nullptr;
    CKaraokeFeaturesWnd* wnd = nullptr;
};

} // namespace

TEST(KaraokeFeatureSlots, RangesActiveSlotAndNormalising)
{
    CKaraokeFeatureSlots slots;
    EXPECT_EQ(slots.FeatureRanges[kEnergy].minimum, 0.0f);
    EXPECT_EQ(slots.FeatureRanges[kEnergy].maximum, 1.0f);
    EXPECT_EQ(slots.Scale(kVibratoDepth), 500.0f);
    EXPECT_EQ(slots.Scale(66), 3600.0f);
    EXPECT_EQ(slots.Scale(98), 20.0f);
    // No active slot: order 0 .. 9; slot 3 active: 4 .. 9, 0 .. 3; a second click clears it.
    EXPECT_EQ(slots.DrawOrder()[0], 0);
    slots.ToggleActive(3);
    EXPECT_EQ(slots.DrawOrder()[0], 4);
    EXPECT_EQ(slots.DrawOrder()[9], 3);
    slots.ToggleActive(5);
    EXPECT_EQ(slots.ActiveSlot(), 5);
    slots.ToggleActive(5);
    EXPECT_EQ(slots.ActiveSlot(), -1);

    const std::unique_ptr<CSmsTrack> take = Take();
    slots.SlotFeatures[0] = kDeltaPitch;
    slots.SlotFeatures[1] = kDeltaPitch;
    slots.NormalizeAll(take.get());
    EXPECT_EQ(slots.FeatureRanges[kDeltaPitch].minimum, -120.0f);
    EXPECT_EQ(slots.FeatureRanges[kDeltaPitch].maximum, 120.0f);
    // A feature without any non-zero value: 0 .. 0, scale 0.
    slots.NormalizeFeature(take.get(), 5);
    EXPECT_EQ(slots.Scale(5), 0.0f);
    // Note-level features and a missing track: nothing read, nothing changed.
    float v = 7.0f;
    EXPECT_FALSE(CKaraokeFeatureSlots::ValueAt(take.get(), 95, 0.1, &v));
    EXPECT_EQ(v, 0.0f);
    slots.NormalizeFeature(take.get(), 95);
    EXPECT_EQ(slots.FeatureRanges[95].maximum, 10.0f);
    slots.NormalizeFeature(nullptr, kEnergy);
    EXPECT_EQ(slots.FeatureRanges[kEnergy].maximum, 1.0f);
    // The value between frames 10 and 11 blends them.
    ASSERT_TRUE(CKaraokeFeatureSlots::ValueAt(take.get(), kDeltaPitch, 10.5 * T, &v));
    EXPECT_NEAR(v, -120.0f + 200.0f * 10.5f / (kFrames - 1), 1e-3);
}

TEST_F(FeaturesWndTest, CurvesFollowTheRangesAndTheActiveSlotIsDrawnLastAndThick)
{
    ws->KaraokeFiles[1] = FileOf(Take());
    Open();
    Choose(0, kEnergy);
    Choose(1, kVibratoDepth);
    wnd->onCommand(CKaraokeFeaturesWnd::kInitRanges);
    h.pump();
    platform::Image image = Paint();
    EXPECT_EQ(wnd->LabelText(0), "0.000 to 1.000");
    EXPECT_EQ(wnd->LabelText(1), "0.000 to 500.000");
    EXPECT_EQ(wnd->LabelText(2), "");
    const int H = R().height();
    const int x = R().left + R().width() / 2;
    // Energy 1 of scale 1: the top row; VibratoDepth 250 of 500: halfway between the middle and the top.
    EXPECT_EQ(Rows(image, x, SlotColour(0)), std::vector<int>{R().top + 0});
    const int half = R().top + static_cast<int>(H - (0.5 + 1.0) * H / 2.0);
    EXPECT_EQ(Rows(image, x, SlotColour(1)), std::vector<int>{half});
    // The readout at that height reads 250.0000 for the active slot.
    wnd->OnToolButton(0, 1);
    h.pump();
    EXPECT_EQ(wnd->Slots.ActiveSlot(), 1);
    std::string text;
    wnd->FormatCursorText(0.25, 0.5, 0, &text);
    EXPECT_NE(text.find("VibratoDepth 250.0000"), std::string::npos) << text;
    EXPECT_EQ(text.find("Energy"), std::string::npos);
    image = Paint();
    EXPECT_EQ(Rows(image, x, SlotColour(1)).size(), 3u);
    EXPECT_EQ(Rows(image, x, SlotColour(0)).size(), 1u);
    // Clicking the active label again clears it: one pixel again.
    wnd->OnToolButton(0, 1);
    h.pump();
    image = Paint();
    EXPECT_EQ(Rows(image, x, SlotColour(1)).size(), 1u);
}

TEST_F(FeaturesWndTest, NormalisingTabAndShiftReadouts)
{
    ws->KaraokeFiles[1] = FileOf(Take());
    Open();
    Choose(2, kDeltaPitch);
    Choose(4, kDeltaPitch);
    wnd->OnToolButton(0, 2);
    wnd->onCommand(CKaraokeFeaturesWnd::kNormalizeActive);
    h.pump();
    Paint();
    EXPECT_EQ(wnd->LabelText(2), "-120.000 to 120.000");
    EXPECT_EQ(wnd->LabelText(4), "-120.000 to 120.000");
    // The active slot's curve, drawn last over the same curve of slot 4, touches the bottom at -120.
    const platform::Image image = Paint();
    int lowest = R().top;
    for (int x = R().left; x < R().left + 10; ++x)
        for (int y : Rows(image, x, SlotColour(2)))
            lowest = std::max(lowest, y);
    EXPECT_GE(lowest, R().bottom - 2);
    // Tab lists all slots, "none" without a value; Shift gives the value at the mouse time.
    platform::testing::keyDown(*wnd->Surface(), platform::key::kTab);
    std::string text;
    wnd->FormatCursorText(0.0, 0.5, 0, &text);
    EXPECT_NE(text.find("/n /c 180 255 180 none"), std::string::npos) << text;
    EXPECT_NE(text.find("/n /c 241 245 63 DeltaPitch 60.0000"), std::string::npos) << text;
    platform::testing::keyDown(*wnd->Surface(), platform::key::kShift);
    wnd->FormatCursorText(0.0, 0.5, 0, &text);
    EXPECT_NE(text.find("/n /c 241 245 63 DeltaPitch -120.0000"), std::string::npos) << text;
    platform::testing::keyUp(*wnd->Surface(), platform::key::kShift);
    platform::testing::keyUp(*wnd->Surface(), platform::key::kTab);
}

TEST_F(FeaturesWndTest, DamagedFramesAndNoteFeaturesDrawWhatTheyCan)
{
    auto take = testsupport::MakeExpressionTrack(
        50, T, [](int k, testsupport::ExpressionFrame* f) { f->block[kEnergy] = k % 2 ? std::nanf("") : -FLT_MAX; });
    // Frames without an expression block.
    for (int k = 10; k < 20; ++k)
        take->GetRegion(0)->GetFrame(k)->Clear(CSmsFrame::ExpressionBlocks, 0);
    ws->KaraokeFiles[1] = FileOf(std::move(take));
    Open();
    Choose(0, kEnergy);
    Choose(1, 95); // Duration: a note feature
    wnd->onCommand(CKaraokeFeaturesWnd::kNormalizeAll);
    Paint();
    EXPECT_EQ(Rows(Paint(), R().left + 1, SlotColour(1)).size(), 0u);
    EXPECT_EQ(wnd->LabelText(1), "0.000 to 10.000");
    // No user track: nothing drawn, the readout still answers.
    ws->KaraokeFiles[1].reset();
    Paint();
    platform::testing::keyDown(*wnd->Surface(), platform::key::kShift);
    std::string text;
    wnd->FormatCursorText(0.1, 0.5, 0, &text);
    EXPECT_EQ(text.substr(0, 16), "0.1000 seconds, ");
    platform::testing::keyUp(*wnd->Surface(), platform::key::kShift);
}

TEST_F(FeaturesWndTest, PopupOffersTheThreeRangeCommands)
{
    ws->KaraokeFiles[1] = FileOf(Take());
    Open();
    std::optional<platform::MenuItem> shown;
    platform::setPopupAnswerer([&](const platform::MenuItem& popup, Point) {
        shown = popup;
        return CKaraokeFeaturesWnd::kInitRanges;
    });
    wnd->ShowContextMenu(Point{100, 100});
    h.pump();
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->items.size(), 3u);
    EXPECT_EQ(shown->items[0].text, "NormalizeAll Expression Features Range");
    EXPECT_EQ(shown->items[1].text, "Normalize Active Expression Feature range");
    EXPECT_EQ(shown->items[2].text, "Init Expression Features Range");
}
