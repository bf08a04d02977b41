// The karaoke features window (view kind 72): up to ten expression features of the user's frames
// over time, one colour-coded slot each, the feature chosen in the slot's list, one slot active
// (drawn last and thick) through its label, the display ranges from the defaults or normalised over
// the data, and the features' values at the mouse in the tip (Tab: all slots, Shift: the values at
// the mouse time, F3: help). The slots and ranges live in a CKaraokeFeatureSlots; the track is the
// workspace's user analysis.
#pragma once

#include <array>
#include <string>

#include "gui/ChildWnd.h"
#include "karaoke/KaraokeFeatureSlots.h"

namespace platform {
class ComboList;
}
class CWorkspace;

class CKaraokeFeaturesWnd : public CChildWnd {
public:
    static constexpr int kPopupMenu = 11033;
    static constexpr int kNormalizeAll = 11039;
    static constexpr int kNormalizeActive = 11038;
    static constexpr int kInitRanges = 11040;
    static constexpr int kFeatureListId = 13007;

    explicit CKaraokeFeaturesWnd(CTipMDIFrame* tipFrame = nullptr);

    int OnCreate() override;
    int OnDestroy() override;
    int DrawPane(platform::Painter* dc, PlotPane* pane, bool lockHeld) override;
    int DrawToolStrip(platform::Painter* dc, bool buttonsOnly) override;
    int OnToolButton(int row, int item) override;
    int FormatCursorText(double x, double y, int pane, std::string* out) override;
    int OnKeyDown(int key) override;
    int OnKeyUp(int key) override;
    int ShowContextMenu(platform::Point client) override;
    bool handles(int id) const override;
    void onCommand(int id) override;

    // A selection change in any list: the slots take the lists' features.
    void OnFeatureSelChange();
    void SyncFeatureLists();
    platform::ComboList* FeatureList(int slot) const { return m_Lists[static_cast<std::size_t>(slot)]; }
    const std::string& LabelText(int slot) const { return m_ToolRows[0][static_cast<std::size_t>(slot)].LabelText; }

    CKaraokeFeatureSlots Slots;

private:
    CWorkspace* Workspace() const;
    // Track 0 of generic 0 of the user analysis, or null.
    CSmsTrack* UserTrack() const;
    void RefreshTip();

    std::array<platform::ComboList*, CKaraokeFeatureSlots::kSlots> m_Lists{}; // owned by the row-1 items
    platform::Image m_Back;
};
