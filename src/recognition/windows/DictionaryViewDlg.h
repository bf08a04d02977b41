// "Dictionary view" (139): the units of a phonetic dictionary with their samples and model states, the
// shape of its codebook per stream, and the selected unit's duration and energy histograms in two
// histogram windows of a stacked frame.
#pragma once

#include <memory>
#include <vector>

#include "gui/ColorLabel.h"
#include "platform/qt/Dialog.h"
#include "platform/qt/ReportList.h"
#include "recognition/DictionaryView.h"

namespace gui {
class ViewManager;
}
class CHistogramWnd;
class CPhoneticDictionary;
class CStackedPlotFrame;

class CDictionaryViewDlg : public platform::Dialog {
public:
    explicit CDictionaryViewDlg(platform::Window* parent = nullptr);
    ~CDictionaryViewDlg() override;
    int DoModal() { return runModal(); }

    // A click in the unit list: the first selected unit's histograms.
    void OnClickUnitList();

    CPhoneticDictionary* m_pDictionary = nullptr; // not owned
    const gui::ViewManager* m_pFontTable = nullptr;
    DictionaryStreamValues m_Streams;

    platform::ReportList* UnitList() { return m_UnitList.get(); }
    CStackedPlotFrame* Frame() { return m_pFrame.get(); }
    CHistogramWnd* Histogram(int i) const;

protected:
    void onInitDialog() override;
    void onOK() override;
    void onDestroy() override;

private:
    void CloseFrame();

    std::unique_ptr<platform::ReportList> m_UnitList;
    std::vector<std::unique_ptr<CColorLabel>> m_Captions;
    std::unique_ptr<CStackedPlotFrame> m_pFrame;
};
