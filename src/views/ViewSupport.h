// What the plot windows of this layer share: their caption and time pane, the play strip, the
// selection's gradient and redrawn band, the play cursor, the range a play request covers and the
// sound-output switch of the workspace manager.
#pragma once

#include <string>

#include "gui/ChildWnd.h"

class CSound;
class CSynthesisParams;
class CSmsTrack;

namespace views {

// Caption band on (13 pixels, font 1, white on RGB (26, 10, 174)) with that icon, no text.
void SetPlotCaption(CChildWnd& wnd, int icon);
// A one-pane time plot: background, grid RGB (200, 200, 200), both axes with font 1, zoom 1,
// offset 0, x unit "sec".
void SetTimePane(CChildWnd& wnd, PlotPane& pane, platform::Colour background);
// Three 15-pixel play buttons: play, stop, region strip.
void SetPlayStrip(CChildWnd& wnd);
// The one-pixel-wide gradient of a selection: row i of h has RGB (184 o, 184 o + 36, 168 o), o = i / h.
platform::Image SelectionGradient(int height);
// The columns [c0, c1) a selection drag changed (old and new bounds), widened by 2 on each side.
void SelectionBand(double oldStart, double oldEnd, double newStart, double newEnd, double visibleStart,
                   double secondsPerPixel, int width, int* c0, int* c1);
// The play cursor of pane p at time t.
void DrawPlayCursor(platform::Painter& dc, const PlotPane& p, double t, platform::Colour colour);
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
// A client point of the window on the screen.
platform::Point ScreenOf(CChildWnd& wnd, platform::Point client);

} // namespace views
