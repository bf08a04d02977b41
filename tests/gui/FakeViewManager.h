// A workspace manager for plot-window tests: one workspace (type, synthesis parameters,
// tracks and matching envelope as the test sets them), the shared colours and fonts, and
// range linking over the windows the test registers, by the masks the test sets. It registers
// itself for the windows made while it lives.
#pragma once

#include <algorithm>
#include <vector>

#include "FakeLayout.h"
#include "gui/ChildWnd.h"
#include "gui/SharedDrawing.h"
#include "gui/ViewManager.h"

class FakeWorkspace : public gui::ViewWorkspace {
public:
    int GetType() const override { return type; }
    CSynthesisParams* GetSynthesisParams() override { return params; }
    CEnvelope* GetTrackMatchingEnvelope() override { return matching; }
    CSmsTrack* FindTrack(TrackSlot slot) override
    {
        return slot == TrackSlot::Input ? input : slot == TrackSlot::Hybrid ? hybrid : nullptr;
    }

    int type = 0;
    CSynthesisParams* params = nullptr;
    CEnvelope* matching = nullptr;
    CSmsTrack* input = nullptr;
    CSmsTrack* hybrid = nullptr;
};

class FakeViewManager : public FakeLayoutOf<gui::ViewManager> {
public:
    FakeViewManager() { gui::SetViewManager(this); }
    ~FakeViewManager() override { gui::SetViewManager(nullptr); }

    const platform::Colour* GetDrawingColours() const override { return gui::DrawingColours(); }
    const platform::Font& GetFont(int index) const override { return gui::SharedFont(index); }
    gui::ViewWorkspace* GetCurrentWorkspace() override { return current; }

    // Every registered view linked in the group gets the range on the axes its mask names, but
    // the source on the axis it shows itself.
    int SetLinkedRange(int group, CChildWnd* source, double lo, double hi, int sourceMask, bool post) override
    {
        if (!current)
            return 8;
        if (group < 0 || group > 3)
            return 10;
        rangeCalls.push_back({group, lo, hi, sourceMask});
        if (!(MaskOf(group, source) & sourceMask))
            return 0;
        for (CChildWnd* v : views)
            for (int pane = 0; pane < 3; ++pane) {
                const int mask = MaskOf(group, v);
                const int xBit = 1 << (2 * pane), yBit = 2 << (2 * pane);
                if ((mask & xBit) && !(v == source && xBit == sourceMask))
                    v->SetXRange(lo, hi, post, pane);
                if ((mask & yBit) && !(v == source && yBit == sourceMask))
                    v->SetYRange(lo, hi, post, pane);
            }
        return 0;
    }
    int SetLinkedCursor(int group, double) override { return current ? (group < 0 || group > 3 ? 10 : 0) : 8; }
    int SetLinkedValue(int group, CChildWnd*, double) override
    {
        return current ? (group < 0 || group > 4 ? 10 : 0) : 8;
    }

    int MaskOf(int group, const CChildWnd* v) const { return v->m_ViewKind < 80 ? masks[group][v->m_ViewKind] : 0; }

    struct RangeCall {
        int group;
        double lo, hi;
        int mask;
    };
    FakeWorkspace workspace;
    gui::ViewWorkspace* current = &workspace;
    std::vector<CChildWnd*> views;
    int masks[4][80] = {};
    std::vector<RangeCall> rangeCalls;
};
