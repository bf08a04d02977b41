#include "gui/ColorLabel.h"

#include "platform/qt/ImagePainter.h"

CColorLabel::CColorLabel(platform::Window* parent) : m_Surface(std::make_unique<platform::PlotSurface>(parent, this)) {}

CColorLabel::~CColorLabel()
{
    m_Surface.reset();
}

void CColorLabel::onPaint(platform::Painter& painter, const platform::Rect&)
{
    painter.fillRect(m_Surface->clientRect(), m_BackColour);
    painter.setFont(m_Font);
    painter.setTextColour(m_TextColour);
    // A text wider than the label is cut with an ellipsis and shown whole as the tool tip.
    const int width = m_Surface->clientRect().width();
    const bool fits = platform::measureText(m_Font, m_Text).x <= width;
    painter.text(0, 0, fits ? m_Text : platform::elideText(m_Font, m_Text, width));
    const std::string tip = fits ? std::string() : m_Text;
    if (m_Surface->toolTip() != tip)
        m_Surface->setToolTip(tip);
}
