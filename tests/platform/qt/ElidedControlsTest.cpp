// Texts that do not fit their controls: push buttons and dialog labels cut them with an ellipsis
// and show them whole as the tool tip; a label's "&" underlines its mnemonic letter instead of
// being drawn.
#include <gtest/gtest.h>

#include "platform/DialogTemplate.h"
#include "platform/qt/ComboList.h"
#include "platform/qt/Controls.h"
#include "platform/qt/Dialog.h"
#include "platform/qt/Harness.h"
#include "platform/qt/ImagePainter.h"

using platform::Colour;
using platform::Image;
using platform::Rect;

namespace {

// The columns of `image` holding pixels of `ink` in the rows [top, bottom).
std::pair<int, int> InkColumns(const Image& image, Colour ink, int top, int bottom)
{
    int first = image.width(), last = -1;
    for (int y = std::max(top, 0); y < std::min(bottom, image.height()); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == ink) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    return {first, last};
}

} // namespace

TEST(ElidedControls, ANarrowButtonCutsItsTextWithAnEllipsisAndTipsTheWholeText)
{
    platform::testing::Harness h;
    platform::Button button(&h.host(), 7, "Normalize Pitch");
    button.setTextColour(Colour::rgb(0, 0, 0));
    button.setGeometry(Rect{0, 0, 200, 22});
    button.show();
    h.pump();
    EXPECT_EQ(button.toolTip(), "");
    const Image wide = button.grab();
    const auto [wideFirst, wideLast] = InkColumns(wide, Colour::rgb(0, 0, 0), 4, 18);
    button.setGeometry(Rect{0, 0, 60, 22});
    h.pump();
    EXPECT_EQ(button.text(), "Normalize Pitch");
    EXPECT_EQ(button.toolTip(), "Normalize Pitch");
    // The text starts where a text of that width starts when centred: its first letters are not
    // cut off at the left, nor its last ones at the right.
    const Image narrow = button.grab();
    const auto [first, last] = InkColumns(narrow, Colour::rgb(0, 0, 0), 4, 18);
    ASSERT_LE(first, last);
    EXPECT_GE(first, 4);
    EXPECT_LE(last, narrow.width() - 5);
    EXPECT_LT(last - first, wideLast - wideFirst);
    button.setGeometry(Rect{0, 0, 200, 22});
    h.pump();
    EXPECT_EQ(button.toolTip(), "");
}

TEST(ElidedControls, DialogLabelsUnderlineTheirMnemonicAndCutWhatDoesNotFit)
{
    platform::testing::Harness h;
    platform::DialogTemplate t;
    t.id = 9100;
    t.caption = "Labels";
    t.width = 200;
    t.height = 60;
    t.controls = {{1157, platform::ControlKind::Label, 10, 12, 60, 8, "&Begin Note"},
                  {1158, platform::ControlKind::Edit, 80, 10, 60, 12, ""},
                  {1159, platform::ControlKind::Label, 10, 24, 60, 8, "Begin Note"},
                  {1160, platform::ControlKind::Label, 10, 40, 20, 8, "A caption that is far too long"}};
    platform::Dialog dialog(t, nullptr);
    dialog.createModeless();
    h.pump();
    EXPECT_EQ(dialog.text(1157), "&Begin Note");
    // "&Begin Note" draws as "Begin Note" does, with a line under the B: no "&" glyph.
    const Image marked = dialog.controlImage(1157), plain = dialog.controlImage(1159);
    const Colour ink = Colour::rgb(0, 0, 0);
    const auto [mFirst, mLast] = InkColumns(marked, ink, 0, marked.height());
    const auto [pFirst, pLast] = InkColumns(plain, ink, 0, plain.height());
    ASSERT_LE(pFirst, pLast);
    // The underline may start a column left of the B's ink; an "&" glyph would push the text right.
    EXPECT_NEAR(mFirst, pFirst, 1);
    EXPECT_EQ(mLast, pLast);
    int extraRows = 0;
    for (int y = 0; y < marked.height(); ++y) {
        int markedInk = 0, plainInk = 0;
        for (int x = 0; x < marked.width(); ++x) {
            markedInk += marked.pixel(x, y) == ink;
            plainInk += plain.pixel(x, y) == ink;
        }
        extraRows += markedInk > plainInk;
    }
    EXPECT_GE(extraRows, 1); // the underline
    // A text wider than its label is cut with an ellipsis inside the label and is the tip.
    EXPECT_EQ(dialog.toolTip(1160), "A caption that is far too long");
    EXPECT_EQ(dialog.toolTip(1157), "");
    EXPECT_EQ(dialog.toolTip(1159), "");
}

// A drop-down list too narrow for its current item ends the text with an ellipsis and tips the whole
// item; wide enough, it shows the item whole and no tip.
TEST(ElidedControls, ANarrowDropDownCutsItsItemWithAnEllipsisAndTipsIt)
{
    platform::testing::Harness h;
    platform::ComboList combo(&h.host(), 8);
    combo.addString("Resonances");
    combo.setCurrent(0);
    combo.setGeometry(Rect{0, 0, 240, 22});
    combo.show();
    h.pump();
    const Image wide = combo.grab();
    EXPECT_EQ(combo.toolTip(), "");
    combo.setGeometry(Rect{0, 0, 62, 22});
    h.pump();
    const Image narrow = combo.grab();
    EXPECT_EQ(combo.toolTip(), "Resonances");
    // The narrow box draws fewer letters than the wide one, ending in the ellipsis' three dots
    // before the arrow: its last ink lies left of the wide text's last ink.
    const auto ink = [](const Image& image, int right) {
        int last = -1;
        for (int y = 4; y < image.height() - 4; ++y)
            for (int x = 0; x < right; ++x)
                if (image.pixel(x, y).red() < 80 && image.pixel(x, y).green() < 80 && image.pixel(x, y).blue() < 80)
                    last = std::max(last, x);
        return last;
    };
    EXPECT_LT(ink(narrow, narrow.width() - 20), ink(wide, wide.width() - 20));
    combo.setGeometry(Rect{0, 0, 240, 22});
    h.pump();
    combo.grab();
    EXPECT_EQ(combo.toolTip(), "");
}

// At the width a control says its text needs, a push button and a drop-down list draw that text as whole as
// a far wider one does; a few pixels narrower they cut it.
TEST(ElidedControls, AtTheWidthItsTextNeedsAControlDrawsItWhole)
{
    platform::testing::Harness h;
    const auto dark = [](Colour c) { return c.red() < 80 && c.green() < 80 && c.blue() < 80; };
    // The columns of the dark ink in the rows [4, height - 4) left of `right`.
    const auto span = [&](const Image& image, int right) {
        std::pair<int, int> s{image.width(), -1};
        for (int y = 4; y < image.height() - 4; ++y)
            for (int x = 0; x < right; ++x)
                if (dark(image.pixel(x, y))) {
                    s.first = std::min(s.first, x);
                    s.second = std::max(s.second, x);
                }
        return s;
    };

    platform::ComboList combo(&h.host(), 8);
    for (const char* entry : {"Zone points", "Resonances", "Excitation"})
        combo.addString(entry);
    combo.setCurrent(1);
    const int needed = combo.widthForEntries();
    combo.setGeometry(Rect{0, 0, needed + 60, 22});
    combo.show();
    h.pump();
    const Image wide = combo.grab();
    combo.setGeometry(Rect{0, 0, needed, 22});
    h.pump();
    EXPECT_FALSE(combo.textCut());
    const Image fitted = combo.grab();
    // Left of the arrow the text is drawn pixel for pixel as in the wide box.
    const auto text = span(wide, wide.width() - 30);
    ASSERT_LE(text.first, text.second);
    for (int y = 0; y < fitted.height(); ++y)
        for (int x = 0; x <= text.second + 1; ++x)
            ASSERT_EQ(dark(fitted.pixel(x, y)), dark(wide.pixel(x, y))) << x << ", " << y;
    combo.setGeometry(Rect{0, 0, needed - 3, 22});
    h.pump();
    EXPECT_TRUE(combo.textCut());

    platform::Button button(&h.host(), 7, "Smooth Envelope");
    button.setTextColour(Colour::rgb(0, 0, 0));
    const int buttonNeeds = button.widthForText();
    button.setGeometry(Rect{0, 0, buttonNeeds + 80, 22});
    button.show();
    h.pump();
    const auto wideText = InkColumns(button.grab(), Colour::rgb(0, 0, 0), 4, 18);
    button.setGeometry(Rect{0, 0, buttonNeeds, 22});
    h.pump();
    EXPECT_FALSE(button.textCut());
    EXPECT_EQ(button.toolTip(), "");
    const auto fittedText = InkColumns(button.grab(), Colour::rgb(0, 0, 0), 4, 18);
    EXPECT_EQ(fittedText.second - fittedText.first, wideText.second - wideText.first);
    button.setGeometry(Rect{0, 0, buttonNeeds - 3, 22});
    h.pump();
    EXPECT_TRUE(button.textCut());
    EXPECT_EQ(button.toolTip(), "Smooth Envelope");
}
