// What the voice-database grids and PhU lists share: the bounded names of the dictionary, scaled
// drawing colours, the tip shown instead of the base readout, the fixed tiling rows and the back buffer
// copied onto pane 0.
#pragma once

#include <string>

#include "gui/ChildWnd.h"

class CPhoneticDictionary;
class CWorkspaceManager;

namespace voicedbviews {

// The set-up both kinds of view share: caption band (13 pixels, font 1 of fonts, white on blue) with
// the caption, the frame's tip, horizontal scroll bar as asked, one black pane ("sec", "Confidence").
void SetUpView(CChildWnd& window, const platform::Font* fonts, CTipMDIFrame* frame, const char* caption,
               bool horizontalScrollBar);
// The name of unit index, bounded to its 18-byte record; empty outside the dictionary.
std::string UnitName(const CPhoneticDictionary* dictionary, int index);
// Drawing colour `index` of the window with each channel times factor, truncated, at most 255.
platform::Colour ScaledColour(const CChildWnd& window, int index, double factor);
// The window takes the focus and shows text as the frame's tip at client (x, y); then the base mouse
// handling runs without its own readout.
int ShowTipAndMove(CChildWnd& window, int keys, int x, int y, const std::string& text);
// In both tiling directions: the kind's row fixed at `height` pixels and, when widthWeight > 0, its
// cell's width weight.
void FixTileRow(CWorkspaceManager* manager, int kind, int height, float widthWeight);
// The back buffer onto the pane, clipped to it.
void BlitPane(platform::Painter* dc, const PlotPane& pane, const platform::Image& back);

} // namespace voicedbviews
