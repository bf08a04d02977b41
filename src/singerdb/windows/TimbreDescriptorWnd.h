// The timbre-descriptor window: up to ten of the nineteen timbre descriptors of a track's frames over
// time, one per slot chosen in the slot's combo, each divided by its range so that it spans -1..1. The
// active slot (a click on its label) is drawn thick and on top; the context menu resets the ranges or
// fits them to the track; the cursor readout lists the slots' values (Tab: all slots, Shift: the
// descriptor values, F3: help). No view kind opens it.
#pragma once

#include <array>
#include <string>

#include "gui/ChildWnd.h"
#include "platform/qt/ComboList.h"

class CSmsFrame;

class CTimbreDescriptorWnd : public CChildWnd {
public:
    static constexpr int kSlots = 10;
    static constexpr int kDescriptors = 19;
    static constexpr int kComboId = 13011;
    static constexpr int kInitRangesCommand = 11052;
    static constexpr int kNormalizeActiveCommand = 11053;
    static constexpr int kNormalizeAllCommand = 11054;
    static constexpr double kLimit = 1e10;

    CTimbreDescriptorWnd(const platform::Font* fonts, CTipMDIFrame* frame);
    ~CTimbreDescriptorWnd() override;

    int OnCreate() override;
    int DrawPane(platform::Painter* dc, PlotPane* pane, bool lockHeld) override;
    int DrawToolStrip(platform::Painter* dc, bool buttonsOnly) override;
    int OnToolButton(int row, int item) override;
    int FormatCursorText(double x, double y, int pane, std::string* out) override;
    int OnKeyDown(int key) override;
    int OnKeyUp(int key) override;
    int ShowContextMenu(platform::Point client) override;
    bool handles(int id) const override;
    void onCommand(int id) override;

    // The stored name of descriptor d ("timbreDescriptorBrightness", ...), "none" outside 0..18.
    static const char* DescriptorName(int d);
    // The drawing-colour number of slot i.
    static int SlotColourIndex(int slot);
    // The track the window plots: its data object, else track 0 of generic 0 of the workspace's file.
    CSmsTrack* Track() const;
    // The value of descriptor d at time t, interpolated between the frame pair at t; 0 without a block.
    double ValueAt(int d, double t) const;
    // Fits the range of descriptor d to the track: (-M, M) with M the largest magnitude below 1e10.
    void Normalize(int d);
    // As the combo of slot i choosing entry `entry` (0 "none", 1 + d descriptor d).
    void ChooseDescriptor(int slot, int entry);
    platform::ComboList* Combo(int slot) const { return m_Combos[static_cast<std::size_t>(slot)]; }
    // The key state the readout follows (set by the key events).
    bool TabHeld = false, ShiftHeld = false, F3Held = false;

    std::array<int, kSlots> SlotDescriptor;
    std::array<int, kSlots> SlotActive{};
    std::array<std::array<float, 2>, kDescriptors> DescriptorRange;

private:
    // The frame's descriptor block, or null.
    static const float* Block(const CSmsFrame* frame);
    int ActiveSlot() const;
    void SlotsChanged();
    void ShowReadoutAtPointer();

    const platform::Font* m_pFonts;
    std::array<platform::ComboList*, kSlots> m_Combos{};
};
