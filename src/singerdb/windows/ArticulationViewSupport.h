// What the singer-template articulation windows share: the caption and tool-strip set-up, the
// workspace they work on, redraw messages to the workspace's other articulation views, the float
// sliders of their tool strips, and the drawing of an EpR frame's spectrum (excitation curve,
// resonances, sinusoid stems) into a pane.
#pragma once

#include <memory>
#include <string>

#include "gui/ChildWnd.h"
#include "gui/FloatSliderCtrl.h"
#include "platform/qt/ComboList.h"

class CSmsFrame;
class CWorkspace;

namespace articulationviews {

// Caption (bitmap 336, 13 pixels, the second font) and one tool-strip row of `items` items, 17 high.
void SetUpWindow(CChildWnd& wnd, const platform::Font* fonts, int items);
// Zoom boxes and one pane with both axis bands, x unit "Hz", y unit "dB", y axis kind 1; returns it.
PlotPane& SetUpPane(CChildWnd& wnd, unsigned char xAxisType);
// SetUpPane for a spectrum: x 0 .. 22050 Hz (kind 3), y 0 .. -100 dB.
void SetUpSpectrumPane(CChildWnd& wnd);
// A grey label with black text.
void SetUpLabel(ToolStripItem& label);
// The window's workspace, or null.
CWorkspace* WorkspaceOf(const CChildWnd& wnd);
// Posts "redraw all panes" to the workspace's open view of that kind.
void PostRedrawAll(CWorkspace* ws, int kind);
// A float slider of `steps` positions (from `first`) for min .. max, with its name and unit, calling
// onScroll with its value.
std::unique_ptr<CFloatSliderCtrl> MakeSlider(CChildWnd& wnd, int id, const std::string& name, const std::string& unit,
                                             int first, int last, float min, float max, int position,
                                             std::function<void(double)> onChange);
// The phoneme drop-down list of tool-strip item `item` of a row (0 by default): the second font, 120
// pixels dropped, the row's height; onSelect gets the chosen index. The item owns it.
platform::ComboList* MakePhonemeCombo(CChildWnd& wnd, const platform::Font* fonts, int id, int item,
                                      std::function<void(int)> onSelect, int row = 0);
// Moves a control to its tool-strip item of a row (hidden with the item or the strip).
void PlaceInRow(CChildWnd& wnd, platform::Window* control, int item, int row = 0);

// The spectrum of an EpR frame in a pane whose x axis runs 0 .. r Hz and y axis 0 .. -100 dB (with the
// pane's zooms and offsets): the row-0 excitation slope curve (dashed), its excitation resonances, the
// shape residual, the resonances with their indexes, and the sinusoids as stems.
void DrawFrameSpectrum(platform::Painter& dc, const CSmsFrame& frame, const PlotPane& pane, double r,
                       const platform::Colour* colours);

// A template frame's spectral shape (more than 2 points) plus its level as one pixel RGB(0,255,0) per
// column.
void DrawShapeLine(platform::Painter& dc, const CSmsFrame& frame, const PlotPane& pane, double r);
// What the template-model drawing shows besides its frames.
struct TemplateModelLook {
    int displayMode = 1; // 0 zone points, 1 resonances, 2 excitation
    int selectedZonePoint = -1;
    int selectedResonance = -1;
    int selectedExcitationResonance = -1;
    const platform::Font* font = nullptr;
};
// The template-model view's frame spectrum: shown's sinusoids as 4 x 4 squares (no peak, magnitude
// 10000, left out); in display mode 0 model's inner zone points on its spectral shape plus its level as
// 5 x 5 squares (the selected one RGB(255,100,100), the others RGB(255,255,0)) with their positive
// values above; in modes 1 and 2 model's row-0 excitation curve (dashed, thick in mode 2 without a
// selected excitation resonance), excitation resonances, shape residual and resonances on that curve
// with their indexes, the selected ones as 4 x 4 squares, then shown's sinusoids as 2 x 2 squares.
void DrawTemplateModel(platform::Painter& dc, const CSmsFrame& model, const CSmsFrame& shown, const PlotPane& pane,
                       double r, const platform::Colour* colours, const TemplateModelLook& look);

} // namespace articulationviews
