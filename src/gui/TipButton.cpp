/*
 * Wraps a push button whose mouse moves ask the frame, if there is one, to hide its tip.
 */
#include "gui/TipButton.h"

CTipButton::CTipButton(platform::Window* parent, int id, const std::string& text, CTipMDIFrame* frame)
    : m_pFrame(frame), m_Button(std::make_unique<platform::Button>(parent, id, text))
{
    // The handler holds this object's address, so the object must not be moved while the button
    // lives.
    m_Button->onMouseMove = [this](platform::Point p) { OnMouseMove(p); };
}

void CTipButton::OnMouseMove(platform::Point client)
{
    if (m_pFrame) {
        const platform::Point screen = m_Button->toScreen(client);
        m_pFrame->ShowTip(screen.x, screen.y, 0, "");
    }
}

void CTipButton::UpdateColour()
{
    if (m_pTextColour)
        m_Button->setTextColour(*m_pTextColour);
}
