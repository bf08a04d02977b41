// The residual re-analysis commands of the residual waveform window: the workspace's sound
// analysed again with the pitch curve of its track as the given pitch (residual model 4, sines from
// the residual window), the new residual taken into the window's track whole or for one region.
// The analysis parameters are the same after a command as before it, on every path.
#pragma once

class CSmsTrack;

namespace gui {
class ViewWorkspace;
}

class ResidualReanalysis {
public:
    // "Reanalysis residual with given pitch...": the residual of every frame both tracks have (the
    // window's track is the pitch track), else the whole analysed track without its sinusoidal part.
    // 0 done, 1 refused (a message said why).
    static int ReanalyzeTrack(gui::ViewWorkspace* workspace, int viewKind, CSmsTrack* track);
    // "Reanalize residual region with given pitch...": region `region` of the window's track becomes
    // the analysed track's region (without its sinusoidal part when the window shows another track).
    static int ReanalyzeRegion(gui::ViewWorkspace* workspace, int viewKind, CSmsTrack* track, int region);
};
