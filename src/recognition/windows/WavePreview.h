// The waveform previews of the recognition dialogs: one CWaveWnd per recording, stacked in the
// dialog's pop-up frame, each showing the recording's sound under its track's regions.
#pragma once

#include <string>
#include <vector>

class CSmsTrack;
class CSound;
class CStackedPlotFrame;

namespace wavepreview {

struct Recording {
    std::string caption;
    CSound* sound = nullptr;
    CSmsTrack* track = nullptr;
};

// Destroys the frame's windows without posting the close notice (which would save them).
void Clear(CStackedPlotFrame& frame);

// Fills the frame with one window per recording, shows it and draws the windows; an empty list
// hides the frame.
void Show(CStackedPlotFrame& frame, const std::vector<Recording>& recordings);

} // namespace wavepreview
