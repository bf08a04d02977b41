// Get-data dialogs, the float slider and the envelope editor, driven as a user would.
#include <gtest/gtest.h>

#include <algorithm>

#include "gui/ColorLabel.h"
#include "gui/EnvelopeEditorCtrl.h"
#include "gui/FloatSliderCtrl.h"
#include "gui/GetChoiceDlg.h"
#include "gui/GetDataDlg.h"
#include "gui/MainFrame.h"
#include "platform/qt/Harness.h"
#include "platform/qt/PopupMenu.h"
#include "resources/Resources.h"

using namespace platform;
namespace ui = platform::testing;

// The value is linear in the position: 50 of 0..100 over 20..20000 gives 20 + 0.5 * 19980 = 10010.
// Values outside m_Min..m_Max end at the nearest end of the slider's range, and a set value still
// notifies the owner, but only through the message queue.
TEST(FloatSlider, MapsPositionsOntoTheFloatRangeAndTellsItsValue)
{
    ui::Harness h;
    CFloatSliderCtrl slider(&h.host(), 7, nullptr);
    slider.Slider().setRange(0, 100);
    slider.m_Min = 20;
    slider.m_Max = 20000;
    slider.Slider().setPosition(50);
    EXPECT_DOUBLE_EQ(slider.GetValue(), 10010.0);
    std::vector<int> notices;
    // Code and id are packed into one number, so code 0 from slider 7 records as 7 and another
    // code would add a multiple of 100.
    slider.Slider().onScroll = [&](int code, int, int id) { notices.push_back(code * 100 + id); };
    slider.SetValue(30000);
    EXPECT_EQ(slider.Slider().position(), 100);
    slider.SetValue(10);
    EXPECT_EQ(slider.Slider().position(), 0);
    EXPECT_TRUE(notices.empty());  // posted to the owner
    h.pump();
    EXPECT_EQ(notices, (std::vector<int>{7, 7}));  // line-left (0) from slider 7, twice

    slider.m_Min = -10;
    slider.m_Max = 10;
    // The finer range makes the rounding visible: 674 of 2000 over -10..10 is -10 + 0.337 * 20 =
    // -3.26, which the tip shows with one decimal.
    slider.Slider().setRange(0, 2000);
    slider.Slider().setPosition(674);  // -3.26
    slider.m_Name = "Gain";
    slider.m_Unit = "dB";
    EXPECT_EQ(slider.GetTipText(), "Gain = -3.3 dB");
    // With both strings empty the " = " and the blank before the unit must go too, leaving the
    // bare number.
    slider.m_Name.clear();
    slider.m_Unit.clear();
    EXPECT_EQ(slider.GetTipText(), "-3.3");
}

TEST(FloatSlider, SetValueFromItsContextMenu)
{
    ui::Harness h;
    CFloatSliderCtrl slider(&h.host(), 1, nullptr);
    slider.Slider().setRange(0, 100);
    slider.m_Min = 0;
    slider.m_Max = 10;
    slider.m_Name = "Level";
    // Both answers are installed before the right click, because the menu and then the dialog ask
    // for them while the click is being handled. The answerer picks the first menu entry by its
    // position, so reordering the menu changes what this test exercises.
    setPopupAnswerer([](const MenuItem& popup, Point) { return popup.items.at(0).id; });
    h.onModal(resources::kGetDataDialog, [](Dialog& d) {
        EXPECT_EQ(d.text(resources::kDataLabel), "Level");
        d.setText(resources::kDataEdit, "2.5");
        d.click(resources::kIdOk);
    });
    ui::press(slider.Slider(), MouseButton::Right, Point{5, 5});
    h.pump();
    // 2.5 on a scale of 0..10 is a quarter of the way, hence position 25 of 100.
    EXPECT_EQ(slider.Slider().position(), 25);
}

TEST(GetDataDialogs, ChoiceWithTwoEntriesReturnsMinusOneAndDataChecksNumbers)
{
    ui::Harness h;
    CGetChoiceDlg choice;
    choice.AddChoice("one");
    choice.AddChoice("two");
    // The handler runs inside DoModal, so its checks see the live controls. OK is clicked with
    // nothing selected, and that missing selection (-1) is what m_Result must report.
    h.onModal(resources::kGetChoiceDialog, [](Dialog& d) {
        EXPECT_EQ(d.comboCount(resources::kChoiceCombo), 2);
        EXPECT_EQ(d.comboSelection(resources::kChoiceCombo), -1);
        d.click(resources::kIdOk);
    });
    choice.DoModal();
    EXPECT_EQ(choice.m_Result, -1);

    CGetDataDlg data;
    h.onModal(resources::kGetDataDialog, [](Dialog& d) {
        EXPECT_EQ(d.text(resources::kDataEdit), "0");
        d.setText(resources::kDataEdit, "abc");
        d.click(resources::kIdOk);
        // Rejected text must keep the dialog open; otherwise the second entry below would have no
        // dialog to go to.
        EXPECT_TRUE(d.isOpen());
        d.setText(resources::kDataEdit, " 4.5 ");
        d.click(resources::kIdOk);
    });
    EXPECT_EQ(data.DoModal(), resources::kIdOk);
    // Exactly one message: "abc" caused it, and " 4.5 " with its surrounding blanks was accepted
    // without another.
    EXPECT_EQ(h.messages().texts(), std::vector<std::string>{"Please enter a number."});
    EXPECT_DOUBLE_EQ(data.m_Value, 4.5);

    double kept = 3;
    CGetDataDlg escaped;
    // m_pValue points at the caller's variable. Escape must leave it at 3 although the edit
    // already holds 9.
    escaped.m_pValue = &kept;
    h.onModal(resources::kGetDataDialog, [](Dialog& d) {
        d.setText(resources::kDataEdit, "9");
        d.pressEscape();
    });
    EXPECT_EQ(escaped.DoModal(), resources::kIdCancel);
    EXPECT_EQ(kept, 3);
}

namespace {
// An editor inside a real main frame, over an envelope of two points at -50 in a range of -100..0.
// The members' order matters: the editor is built from the frame's work area and so comes after
// it, and is destroyed before it.
struct EditorFixture : ::testing::Test {
    EditorFixture()
    {
        frame.OnCreate();
        frame.Frame().setGeometry(Rect{0, 0, 600, 400});
        frame.Frame().show();
        envelope.Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear,
                           /*rangeMin=*/-100.0f, /*rangeMax=*/0.0f, /*defaultValue=*/-50.0f, /*count=*/2,
                           /*uniformSpacing=*/0, /*floorGuard=*/0);
        // The rectangle is given by its edges, so the surface is 206 x 106 and a margin of 3
        // pixels remains on each side. Columns 3..203 stand for x 0..1 and rows 3..103 for 0 down
        // to -100 dB; the mouse positions in the tests follow from this.
        editor.Surface().setGeometry(Rect{10, 10, 216, 116});  // plot area 200 x 100
        editor.Surface().show();
        editor.SetEnvelope(&envelope);
        h.pump();
    }
    Point pixelOf(double x, double y) { return editor.ValueToPixel(x, y); }

    ui::Harness h;
    CMainFrame frame{nullptr};
    CEnvelope envelope;
    CEnvelopeEditorCtrl editor{&frame.Frame().workArea(), &frame};
};
}  // namespace

TEST_F(EditorFixture, LeftEdgeGrabsPointZeroAndClickAddsAPoint)
{
    // Column 2 lies one pixel outside the plot area and three rows above point 0 at (3, 53). The
    // press must still take hold of that point rather than add one.
    ui::press(editor.Surface(), MouseButton::Left, Point{2, 50});
    EXPECT_TRUE(editor.IsPointDrag());
    EXPECT_EQ(editor.GetPointIndex(), 0);
    EXPECT_EQ(envelope.GetPointCount(), 2);
    ui::release(editor.Surface(), MouseButton::Left, Point{2, 50});

    ui::press(editor.Surface(), MouseButton::Left, Point{103, 53});  // x 0.5, -50 dB
    EXPECT_EQ(envelope.GetPointCount(), 3);
    // The new point lies between the two ends, so it takes index 1 and the former last point moves
    // up to 2.
    EXPECT_EQ(editor.GetPointIndex(), 1);
    ui::release(editor.Surface(), MouseButton::Left, Point{103, 53});
    // The point shows as a red box on the green curve.
    EXPECT_EQ(editor.Surface().snapshot().pixel(103, 51), Colour::rgb(255, 100, 100));

    // Shift-click on it deletes it; Shift far from any point adds one.
    ui::press(editor.Surface(), MouseButton::Left, Point{103, 53}, kModShift);
    EXPECT_EQ(envelope.GetPointCount(), 2);
    ui::release(editor.Surface(), MouseButton::Left, Point{103, 53}, kModShift);
    // Column 60 is 57 pixels from point 0 and 143 from the last one, too far for Shift to find a
    // point to delete.
    ui::press(editor.Surface(), MouseButton::Left, Point{60, 30}, kModShift);
    EXPECT_EQ(envelope.GetPointCount(), 3);
}

TEST_F(EditorFixture, CurveDragOfTheFullHeightRaisesByTheRangeClamped)
{
    envelope.SetValueAt(0, -90.0f);
    envelope.SetValueAt(1, -30.0f);
    // Control turns the press into a drag of the whole curve. It starts on the bottom row, so the
    // full 100 rows are available upwards.
    ui::press(editor.Surface(), MouseButton::Left, Point{100, 103}, kModControl);
    EXPECT_TRUE(editor.IsCurveDrag());
    ui::move(editor.Surface(), Point{100, 53}, kModControl, MouseButton::Left);  // half the height: +50 dB
    // 50 of 100 rows is half of the 100 dB range: -90 + 50 = -40, while -30 + 50 = 20 stops at 0.
    EXPECT_FLOAT_EQ(envelope.GetValueAt(0), -40.0f);
    EXPECT_FLOAT_EQ(envelope.GetValueAt(1), 0.0f);  // clamped to the envelope's maximum
    ui::move(editor.Surface(), Point{100, 3}, kModControl, MouseButton::Left);
    EXPECT_FLOAT_EQ(envelope.GetValueAt(0), 0.0f);
    // Control is already up at the release, and the drag must end all the same.
    ui::release(editor.Surface(), MouseButton::Left, Point{100, 3});
    EXPECT_FALSE(editor.IsCurveDrag());
}

TEST_F(EditorFixture, HoverShowsFrequencyAndGainInTheTip)
{
    // No button is down: moving alone must fill the tip of the frame that was handed to the
    // editor.
    ui::move(editor.Surface(), Point{103, 53});
    EXPECT_EQ(*frame.GetTipText(), "Frequency 5.51 Khz, Gain -50.0 dB");
    EXPECT_EQ(editor.Surface().cursorShape(), kCursorArrow);
    // (3, 53) is exactly point 0, which adds the POINT part to the tip and changes the cursor to a
    // hand.
    ui::move(editor.Surface(), Point{3, 53});
    EXPECT_EQ(*frame.GetTipText(), "Frequency 0.00 Khz, Gain -50.0 dB, POINT (0.00,-50.00)");
    EXPECT_EQ(editor.Surface().cursorShape(), kCursorHand);
}

// A caption in a font taller than its label is drawn smaller rather than cut: its ink keeps a clear
// row above and below, so the descenders of "Energy" show; a narrow label still ends in an ellipsis
// and tips the whole text.
TEST(ColorLabel, ATextTallerThanItsLabelIsDrawnWholeNotCutAtTheBottom)
{
    ui::Harness h;
    CColorLabel label(&h.host());
    label.m_Text = "Delta Energy";
    label.m_Font = platform::Font{"Tahoma", 180};
    label.m_TextColour = platform::Colour::rgb(0, 0, 255);
    label.m_BackColour = platform::Colour::rgb(192, 192, 192);
    // The wide box tests the height alone, the narrow one the width as well. The narrow one has to
    // stay last, since the tooltip is checked after the loop.
    for (const platform::Rect& box : {platform::Rect{0, 0, 400, 16}, platform::Rect{0, 0, 60, 16}}) {
        label.Surface().setGeometry(box);
        label.Surface().show();
        h.pump();
        const platform::Image shot = label.Surface().snapshot();
        // These starting values mean "no ink found": a label that drew nothing leaves bottom at -1
        // and fails the ASSERT before the margins are compared.
        int top = shot.height(), bottom = -1;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (shot.pixel(x, y) != label.m_BackColour) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        ASSERT_GE(bottom, 0) << box.width();
        EXPECT_GT(top, 0) << box.width();
        EXPECT_LT(bottom, shot.height() - 1) << box.width();
        EXPECT_GE(bottom - top, 8) << box.width(); // still a readable line, descenders included
    }
    EXPECT_EQ(label.Surface().toolTip(), "Delta Energy");
}
