// The note PhU list (view kind 47) of the note attack, note-to-note and note release kinds: the PhUs of
// the phoneme's unit in the current ID; note-to-note PhUs carry an arrow to their end pitch.
#pragma once

#include "singerdb/windows/PhUWnd.h"

class CNotePhUWnd : public CPhUWnd {
public:
    using CPhUWnd::CPhUWnd;

    // Also the workspace's current phoneme (= phoneme) and selected PhU (-1). Returns 0.
    int SelectUnit(int phoneme);

    int DrawPane(platform::Painter* dc, PlotPane* pane, bool lockHeld) override { return DrawListPane(dc, pane); }
    int OnMouseMove(int keys, int x, int y) override;
    int OnLButtonDown(int keys, int x, int y) override;

protected:
    void DrawMarkerExtra(platform::Painter& dc, int index, int x, int y, float min, float max, int height) override;

private:
    bool NoteToNote() const;
};
