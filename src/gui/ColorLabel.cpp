#include "gui/ColorLabel.h"

#include <algorithm>

#include "platform/qt/ImagePainter.h"

CColorLabel::CColorLabel(platform::Window* parent) : m_Surface(std::make_unique<platform::PlotSurface>(parent, this)) {}

CColorLabel::~CColorLabel()
{
    m_Surface.reset();
}

void CColorLabel::onPaint(platform::Painter& painter, const platform::Rect&)
{
    painter.fillRect(m_Surface->clientRect(), m_BackColour);
    // A font whose lines are taller than the label is made smaller until they fit with a pixel to
    // spare above and below, so that no descender is cut off; the line is centred in the label.
    const int width = m_Surface->clientRect().width(), height = m_Surface->clientRect().height();
    platform::Font font = m_Font;
    int lineHeight = platform::measureText(font, m_Text).y;
    while (lineHeight > height - 2 && font.tenths > 40) {
        font.tenths -= 5;
        lineHeight = platform::measureText(font, m_Text).y;
    }
    painter.setFont(font);
    painter.setTextColour(m_TextColour);
    // A text wider than the label is cut with an ellipsis and shown whole as the tool tip.
    const bool fits = platform::measureText(font, m_Text).x <= width;
    painter.text(0, std::max(0, (height - lineHeight) / 2), fits ? m_Text : platform::elideText(font, m_Text, width));
    const std::string tip = fits ? std::string() : m_Text;
    if (m_Surface->toolTip() != tip)
        m_Surface->setToolTip(tip);
}
