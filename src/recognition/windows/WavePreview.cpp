/*
 * Swaps the contents of a pop-up frame: Show appends windows to m_Children without removing
 * earlier ones, so Clear has to run first when those should go.
 */
#include "recognition/windows/WavePreview.h"

#include <memory>
#include <utility>

#include "gui/StackedPlotFrame.h"
#include "views/WaveWnd.h"

namespace wavepreview {

void Clear(CStackedPlotFrame& frame)
{
    auto notify = std::move(frame.m_NotifyWindow);
    // Moving from the handler need not leave it empty, so it is nulled explicitly before
    // DestroyWindow.
    frame.m_NotifyWindow = nullptr;
    frame.DestroyWindow();
    frame.m_NotifyWindow = std::move(notify);
}

void Show(CStackedPlotFrame& frame, const std::vector<Recording>& recordings)
{
    platform::PopupFrame& popup = frame.Frame();
    if (recordings.empty()) {
        popup.hide();
        return;
    }
    for (const Recording& recording : recordings) {
        auto wave = std::make_unique<CWaveWnd>();
        wave->m_CaptionText = recording.caption;
        wave->Create(&popup);
        wave->RemoveScrollBar(1);
        wave->RemoveScrollBar(2);
        wave->SetSoundObject(recording.sound, nullptr);
        wave->SetDataObject(recording.track);
        wave->ShowWindow(true);
        frame.m_Children.push_back(std::move(wave));
    }
    frame.LayoutChildren();
    popup.show();
    // Drawing waits until the windows are laid out and the frame is shown.
    for (auto& child : frame.m_Children)
        if (auto* wave = dynamic_cast<CWaveWnd*>(child.get()))
            wave->RedrawAll();
}

} // namespace wavepreview
