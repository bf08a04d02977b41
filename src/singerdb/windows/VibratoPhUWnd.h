// The vibrato PhU list (view kind 49): three bands (attack, body, release), each with a marker per
// segment of that part over the unit's PhUs, placed by the segment's pitch.
#pragma once

#include "singerdb/windows/PhUWnd.h"

class CVibratoPhU;

class CVibratoPhUWnd : public CPhUWnd {
public:
    using CPhUWnd::CPhUWnd;

    // Also the workspace's current phoneme (= phoneme) and selected PhU (-1). Returns 0.
    int SelectUnit(int phoneme);
    // The PhU and segment of the marker under client (x, y); both -1 for none. Returns 0.
    int SegmentAtPoint(int x, int y, int* phu, int* segment) const;

    int DrawPane(platform::Painter* dc, PlotPane* pane, bool lockHeld) override;
    int OnMouseMove(int keys, int x, int y) override;
    int OnLButtonDown(int keys, int x, int y) override;
    int OnChar(int character) override;

    int m_SelectedSegment = -1;
    CVibratoPhU* m_pSelectedVibratoPhU = nullptr;
};
