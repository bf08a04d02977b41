// "Phonetic dictionary changes" (138): the old units still without a new unit and every new unit; the
// selected old units are mapped onto the first selected new unit ("Translate selection").
#pragma once

#include <memory>
#include <vector>

#include "gui/ColorLabel.h"
#include "platform/qt/Dialog.h"
#include "platform/qt/ReportList.h"

namespace gui {
class ViewManager;
}
class CPhoneticDictionary;

class CPhoneticDictionaryChangesDlg : public platform::Dialog {
public:
    explicit CPhoneticDictionaryChangesDlg(platform::Window* parent = nullptr);
    int DoModal() { return runModal(); }

    void OnTranslateSelection();
    // A click in the old (first) or new list: the selected units' names in its selection text.
    void OnClickList(int listId);

    const CPhoneticDictionary* m_pOldDictionary = nullptr;
    const CPhoneticDictionary* m_pNewDictionary = nullptr;
    std::vector<int>* m_pMap = nullptr; // one entry per old unit: its new unit or -1
    const gui::ViewManager* m_pFontTable = nullptr;

    platform::ReportList* OldList() { return m_OldList.get(); }
    platform::ReportList* NewList() { return m_NewList.get(); }

protected:
    void onInitDialog() override;
    void onCommand(int id) override;

private:
    std::unique_ptr<platform::ReportList> m_OldList, m_NewList;
    std::vector<std::unique_ptr<CColorLabel>> m_Captions;
};
