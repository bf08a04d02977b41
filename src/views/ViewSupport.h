// What the plot windows of this layer share: their caption and time pane, the play strip, the
// selection's gradient and redrawn band, the play cursor, the range a play request covers and the
// sound-output switch of the workspace manager.
#pragma once

#include <span>
#include <string>

#include "gui/ChildWnd.h"
#include "gui/ToolStripBuilder.h"

class CSound;
class CSynthesisParams;
class CSmsTrack;

namespace views {

// Caption band on (13 pixels, font 1, white on RGB (26, 10, 174)) with that icon, no text.
void SetPlotCaption(CChildWnd& wnd, int icon);
// The caption band of SetPlotCaption in that font with that icon (no zoom boxes), and a one-row
// tool strip of that height built from the table, every item in the font.
void SetCaptionAndToolRow(CChildWnd& wnd, const platform::Font& font, int icon, int rowHeight,
                          std::span<const gui::ToolItemLook> items);
// A one-pane time plot: background, grid RGB (200, 200, 200), both axes with font 1, zoom 1,
// offset 0, x unit "sec".
void SetTimePane(CChildWnd& wnd, PlotPane& pane, platform::Colour background);
// The time pane of the analysis plots drawn through a back buffer: black, a 15-pixel x band, a
// 35-pixel y band, the time cursor shown.
void SetAnalysisTimePane(CChildWnd& wnd, PlotPane& pane);
// The analysis windows' frame: caption icon 347, the play strip, one analysis time pane (returned)
// and the selection enabled.
PlotPane& SetAnalysisWindow(CChildWnd& wnd);
// The ranges of a time pane: x from 0 to the duration in seconds (0 when it is not finite), y from
// yFrom at the top to yTo on that axis type.
void SetTimeRanges(PlotPane& p, double duration, double yFrom, double yTo, int yAxisType);
// Three 15-pixel play buttons: play, stop, region strip.
void SetPlayStrip(CChildWnd& wnd);
// The one-pixel-wide gradient of a selection: row i of h has RGB (184 o, 184 o + 36, 168 o), o = i / h.
platform::Image SelectionGradient(int height);
// The columns [c0, c1) a selection drag changed (old and new bounds), widened by 2 on each side.
void SelectionBand(double oldStart, double oldEnd, double newStart, double newEnd, double visibleStart,
                   double secondsPerPixel, int width, int* c0, int* c1);
// One column of an excitation curve at (x, y): three rows in drawing colours 9, 10, 8 from the top,
// or when bold, rows y - 1 .. y + 1 in colour 10 and y + 2 in colour 8.
void DrawExcitationMark(const CChildWnd& wnd, platform::Painter& dc, int x, int y, bool bold);
// The play cursor of pane p at time t.
void DrawPlayCursor(platform::Painter& dc, const PlotPane& p, double t, platform::Colour colour);
// What a time plot draws over pane 0 after its data: the region strip (when asked), the cursors the
// pane shows and, when asked, the play cursor (drawing colour 18); then the window's common pane
// drawing.
int FinishTimePane(CChildWnd& wnd, platform::Painter* dc, PlotPane* pane, bool regionStrip, bool playCursor);
// What a spectrum plot draws after its data, still clipped to its plot area: the cursors pane `index`
// shows; then no clip and the window's common pane drawing.
int FinishClippedPane(CChildWnd& wnd, platform::Painter* dc, PlotPane* pane, int index);

// Gives a picture's settings the pane's plot area (left, width, bottom, height) and its zooms and
// offsets: the frame spectrum of the sines views and the timbre frame picture take them alike.
template <class Settings> void SetPlotGeometry(Settings& s, const PlotPane& p)
{
    const platform::Rect r = p.PlotRect;
    s.left = r.left;
    s.width = r.width();
    s.bottom = r.bottom;
    s.height = r.height();
    s.xZoom = p.XZoom;
    s.xOffset = p.XOffset;
    s.yZoom = p.YZoom;
    s.yOffset = p.YOffset;
}

// A pixel row from a double, far values (and NaN) kept far outside the image.
int PixelRow(double v);

// One drawing of a time plot through a back buffer the size of the pane's plot area.
struct BackBufferPass {
    int width = 0, height = 0;
    bool resized = false;    // the buffer was made anew, filled with the pane's band colour
    double start = 0.0;      // x at column 0
    double step = 0.0;       // x per column
    int c0 = 0, c1 = 0;      // the columns this drawing renews
    bool band = false;       // only the band a selection drag changed (when allowed)
};
// Sizes the buffer to the pane and says which columns to renew; false for an empty plot area.
bool BeginBackBuffer(const CChildWnd& wnd, const PlotPane& p, platform::Image& back, bool bandAllowed,
                     BackBufferPass* pass);
// Shows the renewed columns of the buffer in the pane, then finishes it as FinishTimePane does
// (without the play cursor).
int PresentBackBuffer(CChildWnd& wnd, platform::Painter* dc, PlotPane* pane, const platform::Image& back,
                      const BackBufferPass& pass, bool regionStrip, bool playCursor = false);
// Shows the whole back image in the pane's plot area, then finishes it as FinishTimePane does with
// the play cursor.
int PresentPane(CChildWnd& wnd, platform::Painter* dc, PlotPane* pane, const platform::Image& back, bool regionStrip);
// The selection of pane 0, else from its placed time cursor to the end, else everything, in
// seconds within 0 .. 10000.
void PlayRange(const CChildWnd& wnd, double duration, double* begin, double* end);
// The manager's output-sound method (1 without the application's manager).
unsigned char OutputMode(gui::ViewManager* manager);
// Writes every sample of the sound into a new one-channel file at its rate (format by the
// extension), completely or not at all; a message says why not. 0 written, 1 not.
int SaveSoundAs(CSound& sound, const std::string& path);
// Synthesises the track into the sound file the parameters name (output: sound file only); 0 when
// the file was written.
int SynthesizeTrackToFile(CSynthesisParams& params, CSmsTrack* track);
// The x and y of pane 0 at the mouse's last point (*mouse), each clamped to the pane's range; false
// without a surface or with an empty plot area.
bool MouseValues(CChildWnd& wnd, double* x, double* y, platform::Point* mouse);
// The text printf gives for the format and one number, at most 63 characters.
std::string FormatNumber(const char* format, double v);
// A client point of the window on the screen.
platform::Point ScreenOf(CChildWnd& wnd, platform::Point client);

} // namespace views
