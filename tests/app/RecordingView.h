// A plot window of the real base that records what the workspace manager asks of it, and the
// view builder that makes one for every kind it is asked for.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "app/WorkspaceManager.h"
#include "gui/ChildWnd.h"

class CRecordingWnd : public CChildWnd {
public:
    // Three panes with both axes over 0 .. 10 and every cursor shown.
    CRecordingWnd()
    {
        m_Panes.resize(3);
        for (PlotPane& p : m_Panes) {
            p.XAxis = p.YAxis = 1;
            p.TimeCursorShown = p.ValueCursorShown = 1;
            p.XTo = 10.0;
            p.YTo = 10.0;
            p.YAxisType = 1;
        }
        ++alive;
    }
    ~CRecordingWnd() override { --alive; }

    int SetValueCursor(double value, bool redraw, int pane) override
    {
        valueCursors.emplace_back(pane, value);
        return CChildWnd::SetValueCursor(value, redraw, pane);
    }
    int OnLinkedValueChanged(double value, int group) override
    {
        linkedValues.emplace_back(group, value);
        return 0;
    }
    void SetDataObject(CSmsTrack* data) override
    {
        tracks.push_back(data);
        CChildWnd::SetDataObject(data);
    }
    void SetSoundObject(CSound* sound, CSound* rightChannel) override { sounds.emplace_back(sound, rightChannel); }
    int SetCurrentRegion(int region) override
    {
        regions.push_back(region);
        return CChildWnd::SetCurrentRegion(region);
    }
    int DrawPane(platform::Painter* dc, PlotPane* pane, bool lockHeld) override
    {
        draws.emplace_back(static_cast<int>(pane - m_Panes.data()), GetDrawMode());
        return CChildWnd::DrawPane(dc, pane, lockHeld);
    }

    // The visible x (y) range of a pane.
    std::pair<double, double> XRange(int pane) const
    {
        const PlotPane& p = m_Panes[pane];
        const double start = p.XFrom + (p.XTo - p.XFrom) * p.XOffset;
        return {start, start + (p.XTo - p.XFrom) / p.XZoom};
    }
    std::pair<double, double> YRange(int pane) const
    {
        const PlotPane& p = m_Panes[pane];
        const double start = p.YFrom + (p.YTo - p.YFrom) * p.YOffset;
        return {start, start + (p.YTo - p.YFrom) / p.YZoom};
    }

    std::vector<std::pair<int, double>> valueCursors; // (pane, value)
    std::vector<std::pair<int, double>> linkedValues; // (group, value)
    std::vector<int> regions;
    std::vector<CSmsTrack*> tracks;                  // every data object handed, in order
    std::vector<std::pair<CSound*, CSound*>> sounds; // every (sound, right channel) handed
    std::vector<std::pair<int, int>> draws;          // (pane, draw mode)
    static inline int alive = 0;
};

struct RecordingBuilder : ViewBuilder {
    int BuildView(CWorkspaceManager&, int index, int kind, std::unique_ptr<CChildWnd>* view) override
    {
        built.emplace_back(index, kind);
        if (refusal)
            return refusal;
        *view = std::make_unique<CRecordingWnd>();
        return 0;
    }
    int refusal = 0;
    std::vector<std::pair<int, int>> built; // (workspace, kind)
};
