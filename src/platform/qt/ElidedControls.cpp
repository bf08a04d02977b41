#include "platform/qt/ElidedControls.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include <algorithm>

namespace platform::qt {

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
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange)
        fit();
}

void ElidingButton::fit()
{
    QStyleOptionButton option;
    initStyleOption(&option);
    const int room = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this).width() -
                     style()->pixelMetric(QStyle::PM_ButtonMargin, &option, this);
    const QString shown = fontMetrics().elidedText(full_, Qt::ElideRight, std::max(room, 0), Qt::TextShowMnemonic);
    QPushButton::setText(shown);
    setToolTip(shown == full_ ? QString() : withoutMnemonics(full_));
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
    if (tip != toolTip())
        setToolTip(tip);
}

void ElidingLabel::resizeEvent(QResizeEvent* e)
{
    QLabel::resizeEvent(e);
    updateTip();
}

void ElidingLabel::paintEvent(QPaintEvent*)
{
    updateTip(); // the text may have changed since the last resize
    QPainter painter(this);
    const int flags = static_cast<int>(alignment()) | Qt::TextShowMnemonic | Qt::TextSingleLine;
    style()->drawItemText(&painter, contentsRect(), flags, palette(), isEnabled(), shown(), foregroundRole());
}

void ElidingCombo::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    const QString whole = option.currentText;
    option.currentText = fontMetrics().elidedText(whole, Qt::ElideRight, field.width());
    const QString tip = option.currentText == whole ? QString() : whole;
    if (toolTip() != tip)
        setToolTip(tip);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

}  // namespace platform::qt
