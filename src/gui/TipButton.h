// The push button of the plot windows' tool strips: takes the tip away when the mouse
// comes over it; its text may have a colour of its own.
#pragma once

#include <memory>
#include <string>

#include "gui/TipMDIFrame.h"
#include "platform/qt/Controls.h"

class CTipButton {
public:
    CTipButton(platform::Window* parent, int id, const std::string& text, CTipMDIFrame* frame);
    void OnMouseMove(platform::Point client);
    // Applies the colour pointed to (the owner may change it and call this again).
    void UpdateColour();
    platform::Button& Button() { return *m_Button; }

    CTipMDIFrame* m_pFrame;
    const platform::Colour* m_pTextColour = nullptr;

private:
    std::unique_ptr<platform::Button> m_Button;
};
