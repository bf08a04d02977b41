// The window a playback thread updates, as the players see it: the plot window that started the
// playback implements it (they live above this layer). Called from the playback thread; every
// call draws into the window's image under the window lock and posts the update to the GUI thread.
#pragma once

#include "synthesis/SynthesisDisplay.h"

class PlaybackView : public SynthesisDisplay {
public:
    // Marks the play position in the first pane: the window's play-cursor time, previous play-cursor
    // time (seconds) and shown flag are stored, and the pane is redrawn in draw mode 2 (only the
    // strip between the two positions), the window's draw mode restored after.
    virtual void DrawPlayCursor(double time, double previousTime, bool shown) = 0;
};
