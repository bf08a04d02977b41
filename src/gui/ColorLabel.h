// A line of text in a colour of its own on a background of its own.
#pragma once

#include <memory>
#include <string>

#include "platform/Font.h"
#include "platform/qt/PlotSurface.h"

class CColorLabel : public platform::SurfaceClient {
public:
    explicit CColorLabel(platform::Window* parent);
    ~CColorLabel() override;
    void onPaint(platform::Painter& painter, const platform::Rect& update) override;
    platform::PlotSurface& Surface() { return *m_Surface; }

    std::string m_Text;
    platform::Colour m_TextColour{};
    platform::Colour m_BackColour = platform::Colour::rgb(192, 192, 192);
    platform::Font m_Font;

private:
    std::unique_ptr<platform::PlotSurface> m_Surface;
};
