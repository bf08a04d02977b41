/*
 * Builds and runs the controls common to the FFT windows on top of the general child window. The
 * constructor lays out the tool row from a table and remembers which items matter;
 * CreateFftControls later fills them with a list and two sliders, which DrawToolStrip keeps
 * aligned with the row. User actions leave through the callbacks or through onCommand, and the
 * derived window answers them, using TakeWindowType and ExportPhaseData for the common part. The
 * control pointers are null before creation and after OnDestroy, and the methods that use them
 * allow for that.
 */
#include "views/FftToolWnd.h"

#include <algorithm>

#include "analysis/FftSpectrumModel.h"
#include "gui/SharedDrawing.h"
#include "platform/ImageBook.h"
#include "platform/MessageSink.h"
#include "platform/PromptSink.h"
#include "platform/qt/ComboList.h"
#include "views/SpectrumColumns.h"
#include "views/ViewSupport.h"

// Only a view of the item table is stored, and CreateFftControls reads it again, so the table must
// outlive the window.
CFftToolWnd::CFftToolWnd(std::span<const gui::ToolItemLook> items, int listItem, int windowSizeItem,
                         int zeroPaddingItem, int labelItem)
    : m_Items(items), m_ListItem(listItem), m_WindowSizeItem(windowSizeItem), m_ZeroPaddingItem(zeroPaddingItem),
      m_LabelItem(labelItem)
{
    const platform::Font& font1 = m_pWorkspaceManager ? m_pWorkspaceManager->GetFont(1) : gui::SharedFont(1);
    m_CaptionShown = 1;
    m_CaptionHeight = 13;
    m_CaptionFont = font1;
    m_CaptionText.clear();
    m_CaptionTextColour = platform::Colour::fromWord(0xFFFFFF);
    m_CaptionFillColour = platform::Colour::fromWord(0xAE0A1A);
    m_CaptionIconShown = 1;
    m_XZoomBoxShown = m_YZoomBoxShown = m_UnzoomBoxShown = 1;
    gui::SetOneToolRow(*this, /*height=*/20, items);
    // The row exists only after SetOneToolRow, so the label is styled after that call.
    ToolStripItem& label = m_ToolRows[0][static_cast<std::size_t>(labelItem)];
    label.FillColour = platform::Colour::fromWord(0xC8C8C8);
    label.TextColour = platform::Colour::fromWord(0);
    label.Font = font1;
}

void CFftToolWnd::CreateFftControls(int windowSizePosition, int zeroPaddingPosition,
                                    std::function<void()> onWindowType,
                                    std::function<void(CFloatSliderCtrl*)> onSlider)
{
    m_CaptionIcon = platform::ImageBook::get(resources::kCaptionIcon348);
    gui::LoadToolBitmaps(m_ToolRows[0], m_Items);
    const platform::Font& font = m_ToolRows[0][static_cast<std::size_t>(m_LabelItem)].Font;
    auto list = std::make_unique<platform::ComboList>(Surface(), kWindowTypeCombo);
    list->setFont(font);
    list->setDroppedWidth(120);
    for (const char* name : views::kFftWindowTypeNames)
        list->addString(name);
    list->onSelect = [onWindowType](int, int) { onWindowType(); };
    // The plain pointer is taken before the list moves into its tool item, which owns it from then
    // on.
    m_pWindowTypeList = list.get();
    m_ToolRows[0][static_cast<std::size_t>(m_ListItem)].Control = std::move(list);

    auto makeSlider = [this, &onSlider](int lo, int hi, int position, const char* name, const char* unit) {
        auto slider = std::make_unique<CFloatSliderCtrl>(Surface(), kSliderId, m_pTipFrame);
        slider->Slider().setRange(lo, hi);
        // kNoPosition is INT_MIN because 0 and negative numbers are real positions of the
        // zero-padding slider. The range is set first, so the position is applied to the final
        // range.
        if (position != kNoPosition)
            slider->Slider().setPosition(position);
        slider->m_Name = name;
        slider->m_Unit = unit;
        slider->m_Min = static_cast<float>(lo);
        slider->m_Max = static_cast<float>(hi);
        slider->m_bTip = 1;
        CFloatSliderCtrl* raw = slider.get();
        // onSlider is captured by copy because this callback outlives the call to
        // CreateFftControls. The raw pointer stays valid because the callback belongs to the
        // slider it names.
        slider->Slider().onScroll = [onSlider, raw](int, int, int) { onSlider(raw); };
        return slider;
    };
    m_pWindowSizeSlider = makeSlider(16, 8192, windowSizePosition, "Window size", "samples");
    m_pZeroPaddingSlider = makeSlider(-6, 6, zeroPaddingPosition, "Zero padding factor", "");
}

int CFftToolWnd::OnDestroy()
{
    // The list belongs to its tool item, so only the pointer is cleared, while the sliders are
    // destroyed here. This happens before the base class runs, so a later DrawToolStrip or
    // TakeWindowType finds null and not a dead control.
    m_pWindowTypeList = nullptr;
    m_pWindowSizeSlider.reset();
    m_pZeroPaddingSlider.reset();
    return CChildWnd::OnDestroy();
}

int CFftToolWnd::DrawToolStrip(platform::Painter* dc, bool buttonsOnly)
{
    // The base class goes first, and the item rectangles are read only afterwards to place the
    // controls.
    const int result = CChildWnd::DrawToolStrip(dc, buttonsOnly);
    if (!buttonsOnly) {
        // The layout gives a drop-down item the depth of its open list; the list opens by itself.
        if (m_pWindowTypeList) {
            const platform::Rect r = m_ToolRows[0][static_cast<std::size_t>(m_ListItem)].ItemRect;
            // The 150 pixels of the open list are taken off: an item from 2 to 172 gives a closed
            // control from 2 to 22. The max keeps the bottom from rising above the top when the
            // item is less than 150 high.
            m_pWindowTypeList->setGeometry(platform::Rect{r.left, r.top, r.right, std::max(r.top, r.bottom - 150)});
        }
        if (m_pWindowSizeSlider)
            m_pWindowSizeSlider->Slider().setGeometry(m_ToolRows[0][static_cast<std::size_t>(m_WindowSizeItem)].ItemRect);
        if (m_pZeroPaddingSlider)
            m_pZeroPaddingSlider->Slider().setGeometry(
                m_ToolRows[0][static_cast<std::size_t>(m_ZeroPaddingItem)].ItemRect);
    }
    return result;
}

int CFftToolWnd::ShowContextMenu(platform::Point client)
{
    return views::TrackSpectrumContextMenu(Surface() ? Surface()->toScreen(client) : client, *this,
                                           kSavePhaseDataCommand);
}

bool CFftToolWnd::handles(int id) const
{
    // Has to accept the same ids that onCommand treats itself; the rest are left to the base class
    // in both.
    return id == kSavePhaseDataCommand || CChildWnd::handles(id);
}

void CFftToolWnd::onCommand(int id)
{
    if (id == kSavePhaseDataCommand)
        OnSavePhaseData();
    else
        CChildWnd::onCommand(id);
}

bool CFftToolWnd::TakeWindowType(FftSettings& settings) const
{
    const int selection = m_pWindowTypeList ? m_pWindowTypeList->current() : -1;
    // A missing list counts as no selection (-1). The fallback type is stored even when the result
    // is false, so the settings hold a usable type either way.
    if (selection < 0 || selection > 13) {
        settings.windowType = 8;
        return false;
    }
    settings.windowType = static_cast<int8_t>(selection);
    return true;
}

int CFftToolWnd::FinishFftPane(platform::Painter* dc, PlotPane* pane)
{
    // The index comes from pointer subtraction, so pane must point into m_Panes.
    const int index = static_cast<int>(pane - m_Panes.data());
    dc->setMode(platform::DrawMode::Copy);
    return views::FinishClippedPane(*this, dc, pane, index);
}

void CFftToolWnd::ExportPhaseData(const CFftSpectrumModel& model, std::size_t maxPath)
{
    // The user picks the file before the lock is taken, so the window's data is not held while the
    // prompt is open.
    const std::string path =
        platform::prompts().saveFile("Save sound file", platform::Filter::fromLegacy(views::kPhaseExportFilter), "");
    if (path.empty())
        return;
    std::string message;
    int result = 0;
    {
        // The lock covers just the saving; it is released before a failure message is shown, which
        // may wait for the user.
        platform::Lock lock(WindowLock());
        // With the default maxPath of npos, substr returns the whole path.
        result = model.SavePhaseData(path.substr(0, maxPath), &message);
    }
    if (result != 0)
        platform::messages().show(message, platform::Buttons::Ok, platform::Icon::Warning);
}
