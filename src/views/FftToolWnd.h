// What the FFT windows share: the window-type list (control 308) and the window-size and
// zero-padding sliders (control 301) in their tool items, the context menu whose one command saves
// the phase data (1124), and that export. A derived window lists its tool items, computes and draws
// its spectra and says what its list, sliders and export act on. The window owns the controls.
#pragma once

#include <climits>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "gui/ChildWnd.h"
#include "gui/FloatSliderCtrl.h"
#include "gui/ToolStripBuilder.h"

namespace platform {
class ComboList;
}
class CFftSpectrumModel;
struct FftSettings;

class CFftToolWnd : public CChildWnd {
public:
    static constexpr int kWindowTypeCombo = 308;
    static constexpr int kSliderId = 301;
    static constexpr int kSavePhaseDataCommand = 1124;
    static constexpr int kContextMenu = 352;

    int OnDestroy() override;
    int DrawToolStrip(platform::Painter* dc, bool buttonsOnly) override;
    int ShowContextMenu(platform::Point client) override;
    bool handles(int id) const override;
    void onCommand(int id) override;

    // Command 1124: the phase data of the window's spectrum as a sound file.
    virtual void OnSavePhaseData() = 0;

    platform::ComboList* WindowTypeList() const { return m_pWindowTypeList; }
    CFloatSliderCtrl* WindowSizeSlider() const { return m_pWindowSizeSlider.get(); }
    CFloatSliderCtrl* ZeroPaddingSlider() const { return m_pZeroPaddingSlider.get(); }

protected:
    // The caption, and one 20-pixel tool row laid out from the table: the items that hold the list,
    // the two sliders and the grey label (in font 1).
    CFftToolWnd(std::span<const gui::ToolItemLook> items, int listItem, int windowSizeItem, int zeroPaddingItem,
                int labelItem);

    static constexpr int kNoPosition = INT_MIN;
    // Loads the caption icon and the tool bitmaps and makes the list and the sliders in the label's
    // font (call from OnCreate); a slider given a position starts there. The callbacks run on a
    // selection in the list and a slider's move.
    void CreateFftControls(int windowSizePosition, int zeroPaddingPosition, std::function<void()> onWindowType,
                           std::function<void(CFloatSliderCtrl*)> onSlider);
    // Takes the list's selection as the settings' window type: type 8 when it is none of 0 .. 13, and
    // false then (the controls are to show the type again).
    bool TakeWindowType(FftSettings& settings) const;
    // Ends a pane's drawing: the cursors the pane shows in copy mode, no clip, the common pane drawing.
    int FinishFftPane(platform::Painter* dc, PlotPane* pane);
    // Asks for a file and writes the model's phases to it (the path cut to maxPath characters);
    // a failure shows its message.
    void ExportPhaseData(const CFftSpectrumModel& model, std::size_t maxPath = std::string::npos);

    platform::ComboList* m_pWindowTypeList = nullptr; // owned by its tool item
    std::unique_ptr<CFloatSliderCtrl> m_pWindowSizeSlider;
    std::unique_ptr<CFloatSliderCtrl> m_pZeroPaddingSlider;

private:
    std::span<const gui::ToolItemLook> m_Items;
    int m_ListItem;
    int m_WindowSizeItem;
    int m_ZeroPaddingItem;
    int m_LabelItem;
};
