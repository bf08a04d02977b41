/*
 * Push buttons, labels and combo boxes that shorten text too wide for them with an ellipsis and
 * offer the whole text as tool tip. The button hands Qt the shortened text and keeps the whole one
 * itself, fitting again when text, size, font or style changes; the label and the combo box leave
 * the whole text with Qt and shorten it only while painting. cutTexts searches a window for such
 * controls and collects the texts that do not fit.
 */
#include "platform/qt/ElidedControls.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include <algorithm>

namespace platform::qt {

// Drops each '&' that has a character after it and keeps that character: "&File" becomes "File"
// and "A && B" becomes "A & B". An '&' at the very end marks nothing and stays.
QString withoutMnemonics(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        out += text[i];
    }
    return out;
}

ElidingButton::ElidingButton(const QString& text, QWidget* parent) : QPushButton(parent)
{
    setFullText(text);
}

void ElidingButton::setFullText(const QString& text)
{
    full_ = text;
    fit();
}

void ElidingButton::resizeEvent(QResizeEvent* e)
{
    QPushButton::resizeEvent(e);
    fit();
}

void ElidingButton::changeEvent(QEvent* e)
{
    QPushButton::changeEvent(e);
    // Either change can alter the width of the text or the room for it.
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange)
        fit();
}

// A width at which the style's frame and margins are what they are at any usable width.
constexpr int kNominalWidth = 400;

// The option describes the button as it is now with only the width replaced, so the style can be
// asked about a width the button does not have.
int ElidingButton::roomAt(int width) const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    option.rect.setWidth(width);
    return style()->subElementRect(QStyle::SE_PushButtonContents, &option, this).width() -
           style()->pixelMetric(QStyle::PM_ButtonMargin, &option, this);
}

void ElidingButton::fit()
{
    // A very narrow button can have negative room, which is taken as none. The mnemonic flag keeps
    // the '&' marks from counting as visible characters.
    const QString shown =
        fontMetrics().elidedText(full_, Qt::ElideRight, std::max(roomAt(width()), 0), Qt::TextShowMnemonic);
    QPushButton::setText(shown);
    setToolTip(shown == full_ ? QString() : withoutMnemonics(full_));
}

// What the frame and margins take is the nominal width less its room, and the text is added to
// that: if 400 pixels leave room for 380, a text of 90 pixels needs 90 + 400 - 380 = 110.
int ElidingButton::widthForText() const
{
    return fontMetrics().horizontalAdvance(withoutMnemonics(full_)) + kNominalWidth - roomAt(kNominalWidth);
}

bool ElidingButton::isCut() const
{
    return fontMetrics().elidedText(full_, Qt::ElideRight, std::max(roomAt(width()), 0), Qt::TextShowMnemonic) != full_;
}

ElidingLabel::ElidingLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    updateTip();
}

QString ElidingLabel::shown() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, std::max(contentsRect().width(), 0),
                                    Qt::TextShowMnemonic);
}

void ElidingLabel::updateTip()
{
    const QString tip = shown() == text() ? QString() : withoutMnemonics(text());
    // This also runs on every paint, so the tip is set only when it differs, which spares a change
    // event each time.
    if (tip != toolTip())
        setToolTip(tip);
}

void ElidingLabel::resizeEvent(QResizeEvent* e)
{
    QLabel::resizeEvent(e);
    updateTip();
}

// Replaces QLabel's painting altogether, so the text is drawn on a single line and shortened,
// while text() still returns the whole.
void ElidingLabel::paintEvent(QPaintEvent*)
{
    updateTip(); // the text may have changed since the last resize
    QPainter painter(this);
    const int flags = static_cast<int>(alignment()) | Qt::TextShowMnemonic | Qt::TextSingleLine;
    style()->drawItemText(&painter, contentsRect(), flags, palette(), isEnabled(), shown(), foregroundRole());
}

int ElidingCombo::roomAt(int width) const
{
    QStyleOptionComboBox option;
    initStyleOption(&option);
    option.rect.setWidth(width);
    // The style draws the label a pixel in from either side of the field.
    return style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this).width() - 2;
}

// Uses the same sum as the button, with the widest entry as the text; an empty list gives just the
// width of the frame and arrow.
int ElidingCombo::widthForEntries() const
{
    int widest = 0;
    for (int i = 0; i < count(); ++i)
        widest = std::max(widest, fontMetrics().horizontalAdvance(itemText(i)));
    return widest + kNominalWidth - roomAt(kNominalWidth);
}

bool ElidingCombo::isCut() const
{
    return fontMetrics().horizontalAdvance(currentText()) > roomAt(width());
}

// Takes in children at any depth, hidden ones included, and lists labels first, then buttons, then
// combo boxes. Mnemonic marks are removed from labels and buttons but not from entries, where '&'
// is taken as plain text.
std::vector<std::string> cutTexts(const QWidget& window)
{
    std::vector<std::string> cut;
    // The eliding classes carry no meta-object of their own: they are found as their Qt bases.
    for (const QLabel* label : window.findChildren<QLabel*>())
        if (const auto* l = dynamic_cast<const ElidingLabel*>(label); l && l->isCut())
            cut.push_back(withoutMnemonics(l->text()).toStdString());
    for (const QPushButton* button : window.findChildren<QPushButton*>())
        if (const auto* b = dynamic_cast<const ElidingButton*>(button); b && b->isCut())
            cut.push_back(withoutMnemonics(b->fullText()).toStdString());
    for (const QComboBox* combo : window.findChildren<QComboBox*>())
        if (const auto* c = dynamic_cast<const ElidingCombo*>(combo); c && c->isCut())
            cut.push_back(c->currentText().toStdString());
    return cut;
}

void ElidingCombo::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QString whole = option.currentText;
    // Only the option's copy is shortened, so currentText() and isCut still work on the whole
    // entry.
    option.currentText = fontMetrics().elidedText(whole, Qt::ElideRight, std::max(roomAt(width()), 0));
    // The tip is worked out while painting, so it follows a new selection or size once the box is
    // next drawn.
    const QString tip = option.currentText == whole ? QString() : whole;
    if (toolTip() != tip)
        setToolTip(tip);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

}  // namespace platform::qt
