// A workspace manager for plot-window tests: one workspace (type, synthesis parameters,
// tracks, matching envelope, dictionary and path as the test sets them), the shared colours
// and fonts, range linking over the windows the test registers, by the masks the test sets,
// region edits repeated on the workspace's linked track, and a record of what the windows
// asked. It registers itself for the windows made while it lives.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "FakeLayout.h"
#include "core/SmsAnalysisParams.h"
#include "gui/ChildWnd.h"
#include "gui/SharedDrawing.h"
#include "gui/ViewManager.h"
#include "platform/qt/ClientPainter.h"
#include "recognition/PhoneticDictionary.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

// Answers the calls that plot windows make on their manager from fields the test fills in, and
// logs the requests for checking afterwards. FakeWorkspace holds borrowed pointers to tracks and
// dictionaries, which the test must keep alive. FakeViewManager contains one workspace and hands
// it out through a pointer that a test can null. Linked ranges and redraws walk the list of
// registered windows, while region edits go straight to the track shown and then to the linked
// one.
class FakeWorkspace : public gui::ViewWorkspace {
public:
    int GetType() const override { return type; }
    CSynthesisParams* GetSynthesisParams() override { return params; }
    CEnvelope* GetTrackMatchingEnvelope() override { return matching; }
    CSmsTrack* FindTrack(TrackSlot slot) override
    {
        return slot == TrackSlot::Input    ? input
               : slot == TrackSlot::Hybrid ? hybrid
               : slot == TrackSlot::Linked ? linked
                                           : nullptr;
    }
    const CPhoneticDictionary* GetPhoneticDictionary() override { return dictionary; }
    CPhoneticDictionary* GetTrainablePhoneticDictionary() override { return trainable; }
    int GetArticulationUnit(int which) const override { return articulation[which ? 1 : 0]; }
    // The path is handed out only for type 1, and type starts at 0, so a test that needs the path
    // must set the type first.
    gui::EditedPath* GetModelSpacePath() override { return type == 1 ? &path : nullptr; }
    CSound* GetInputSound() override { return sound; }
    CSmsAnalysisParams* GetAnalysisParams(bool create) override
    {
        // Built on the first request with create set and kept from then on; until that request the
        // caller gets null.
        if (!analysis && create)
            analysis = std::make_unique<CSmsAnalysisParams>();
        return analysis.get();
    }
    int GetCurrentPhoneticUnit() const override { return unit; }
    CSingerTemplate* GetSingerTemplate() override { return singerTemplate; }
    CSingerDB* GetSingerDB() override { return singerDB; }

    int type = 0;
    CSynthesisParams* params = nullptr;
    CEnvelope* matching = nullptr;
    CSmsTrack* input = nullptr;
    CSmsTrack* hybrid = nullptr;
    CSmsTrack* linked = nullptr;
    const CPhoneticDictionary* dictionary = nullptr;
    CPhoneticDictionary* trainable = nullptr; // the same dictionary for the training commands
    int articulation[2] = {255, 255};
    gui::EditedPath path;
    CSound* sound = nullptr;
    std::unique_ptr<CSmsAnalysisParams> analysis;
    int unit = -1;
    CSingerTemplate* singerTemplate = nullptr;
    CSingerDB* singerDB = nullptr;
};

class FakeViewManager : public FakeLayoutOf<gui::ViewManager> {
public:
    FakeViewManager() { gui::SetViewManager(this); }
    // Clears the registration instead of restoring an earlier one, so the lifetimes of two
    // managers must not overlap: the end of either leaves none registered.
    ~FakeViewManager() override { gui::SetViewManager(nullptr); }

    const platform::Colour* GetDrawingColours() const override { return gui::DrawingColours(); }
    const platform::Font& GetFont(int index) const override { return gui::SharedFont(index); }
    gui::ViewWorkspace* GetCurrentWorkspace() override { return current; }

    // Every registered view linked in the group gets the range on the axes its mask names, but
    // the source on the axis it shows itself.
    int SetLinkedRange(int group, CChildWnd* source, double lo, double hi, int sourceMask, bool post) override
    {
        // The workspace is checked before the group, so with no workspace even a group out of
        // range answers 8, not 10. Neither refusal is logged.
        if (!current)
            return 8;
        if (group < 0 || group > 3)
            return 10;
        // Logged before the link test below, so a call from a source that is not linked still
        // shows up in the record although it moves nothing.
        rangeCalls.push_back({group, lo, hi, sourceMask});
        // The source has to be linked on the axis it reports, or no view follows it; this still
        // counts as success.
        if (!(MaskOf(group, source) & sourceMask))
            return 0;
        for (CChildWnd* v : views)
            for (int pane = 0; pane < 3; ++pane) {
                const int mask = MaskOf(group, v);
                // Each pane owns two bits, x below y: pane 0 has 1 and 2, pane 1 has 4 and 8, pane
                // 2 has 16 and 32.
                const int xBit = 1 << (2 * pane), yBit = 2 << (2 * pane);
                // The source is skipped only on the very axis it reported. With a mask of 5 and a
                // sourceMask of 1, it keeps pane 0 as it is but gets the range on the x axis of
                // pane 1. The test is for equality, so a sourceMask of several bits skips nothing.
                if ((mask & xBit) && !(v == source && xBit == sourceMask))
                    v->SetXRange(lo, hi, post, pane);
                if ((mask & yBit) && !(v == source && yBit == sourceMask))
                    v->SetYRange(lo, hi, post, pane);
            }
        return 0;
    }
    int SetLinkedCursor(int group, double value) override
    {
        // Only recorded: no view is moved, and calls that answer 8 or 10 are in the record too.
        cursorCalls.push_back({group, value});
        return current ? (group < 0 || group > 3 ? 10 : 0) : 8;
    }
    int SetLinkedValue(int group, CChildWnd*, double value) override
    {
        valueCalls.push_back({group, value});
        // Group 4 is accepted here, while the range and cursor calls stop at 3.
        return current ? (group < 0 || group > 4 ? 10 : 0) : 8;
    }

    int GetCurrentWorkspaceIndex() const override { return 0; }
    int WorkspaceCommand(int index, signed char code, void* args, int showCommand) override
    {
        // The first byte behind args is logged as the kind, so a caller that passes args must
        // point it at a signed char. Null args are logged as -1.
        commands.push_back({code, args ? *static_cast<signed char*>(args) : -1});
        return 0;
    }
    int CloseView(int index, signed char kind, int reshow) override
    {
        closed.push_back(kind);
        return 0;
    }
    int GetActiveViewKind() const override { return activeKind; }
    void SetMouseFilter(bool on, const void* view, std::uint32_t) override
    {
        filterOn = on;
        filterView = view;
    }
    // Every pane of every registered view, in draw mode 4 unless asked to keep the mode.
    int RedrawAllViews(bool keepDrawMode) override
    {
        ++redrawAllCalls;
        for (CChildWnd* v : views) {
            // The painter below is built on the dereferenced surface, so a view without one has to
            // be passed over first.
            if (!v->Surface())
                continue;
            platform::ClientPainter dc(*v->Surface());
            // The mode is put back after the panes are drawn, so a redraw leaves the view's own
            // setting as it found it.
            const unsigned char saved = v->GetDrawMode();
            if (!keepDrawMode)
                v->SetDrawMode(CChildWnd::kDrawRegions);
            for (int i = 0; i < v->GetPaneCount(); ++i)
                if (!v->m_Panes[static_cast<std::size_t>(i)].Hidden)
                    v->DrawPane(&dc, &v->m_Panes[static_cast<std::size_t>(i)], false);
            v->SetDrawMode(saved);
        }
        return 0;
    }
    int SetCurrentRegionInAllViews(int region) override
    {
        for (CChildWnd* v : views)
            v->SetCurrentRegion(region);
        return 0;
    }
    int InvalidateView(signed char kind) override
    {
        invalidated.push_back(kind);
        return 0;
    }
    // Region edits: on the track shown and then on the workspace's linked track.
    template <class Edit> void Mirrored(CSmsTrack* track, Edit edit)
    {
        // The shown track is edited first. When it is itself the linked track the edit runs once;
        // a second run would, for instance, delete two regions for one request. The linked track
        // is read from the workspace member, so edits are repeated on it even while current is
        // null.
        edit(track);
        if (workspace.linked && workspace.linked != track)
            edit(workspace.linked);
    }
    void MoveRegion(CSmsTrack* track, int from, int to) override
    {
        // One entry for each request, however many tracks the edit then runs on.
        edits.push_back("move " + std::to_string(from) + " " + std::to_string(to));
        Mirrored(track, [&](CSmsTrack* t) {
            std::unique_ptr<CSmsRegion> region;
            // The removed region is owned by the local pointer until AddRegion takes it over, and
            // a failed removal adds nothing. Because the region is already out when it is added
            // again, the target index applies to the shortened list.
            if (t->RemoveRegion(from, 0, &region) == 0)
                t->AddRegion(std::move(region), to);
        });
    }
    void CopyRegion(CSmsTrack* track, int from, int to) override
    {
        edits.push_back("copy " + std::to_string(from) + " " + std::to_string(to));
        Mirrored(track, [&](CSmsTrack* t) {
            // Each track copies its own region, so the linked track gets a copy of its own data
            // and not of the shown track's.
            auto copy = std::make_unique<CSmsRegion>();
            t->GetRegion(from)->CopyTo(copy.get(), 1);
            t->AddRegion(std::move(copy), to);
        });
    }
    void MoveRegionBoundary(CSmsTrack* track, int region, int rightSide, double time) override
    {
        // The time is left out of the entry; a test that cares about it has to look at the track.
        edits.push_back("boundary " + std::to_string(region) + " " + std::to_string(rightSide));
        Mirrored(track, [&](CSmsTrack* t) { t->MoveRegionBoundary(region, rightSide, time); });
    }
    void DivideRegion(CSmsTrack* track, int region) override
    {
        edits.push_back("divide " + std::to_string(region));
        Mirrored(track, [&](CSmsTrack* t) { t->InsertRegion(region); });
    }
    void DeleteRegion(CSmsTrack* track, int region, int give) override
    {
        edits.push_back("delete " + std::to_string(region));
        Mirrored(track, [&](CSmsTrack* t) { t->RemoveRegion(region, give); });
    }
    int GetVoiceDBCategory() override { return category; }

    // Kinds from 80 up have no entry in the table and count as unlinked. The group is not checked
    // here, so a caller must do that first, as SetLinkedRange does.
    int MaskOf(int group, const CChildWnd* v) const { return v->m_ViewKind < 80 ? masks[group][v->m_ViewKind] : 0; }

    struct RangeCall {
        int group;
        double lo, hi;
        int mask;
    };
    struct LinkCall {
        int group;
        double value;
    };
    struct Command {
        int code, kind;
    };
    FakeWorkspace workspace;
    gui::ViewWorkspace* current = &workspace;
    // Borrowed windows that the calls above dereference, so a test must take a window out of the
    // list before destroying it if such calls can follow.
    std::vector<CChildWnd*> views;
    // All zero at the start, so no window follows another until the test sets bits for its kind.
    int masks[4][80] = {};
    std::vector<RangeCall> rangeCalls;
    std::vector<LinkCall> cursorCalls, valueCalls;
    std::vector<Command> commands;
    std::vector<int> invalidated;
    std::vector<int> closed;
    std::vector<std::string> edits;
    int activeKind = 255;
    int category = -1;
    int redrawAllCalls = 0;
    bool filterOn = false;
    const void* filterView = nullptr;
};
