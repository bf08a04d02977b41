#include "gui/ColorLabel.h"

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
    painter.text(0, 0, m_Text);
}
