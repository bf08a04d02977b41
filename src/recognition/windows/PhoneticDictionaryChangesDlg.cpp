/*
 * Lets the user fill the map from old to new units by pairing rows of two lists. The caller sets
 * the dictionaries, the map and the font table before DoModal, because the lists are filled once
 * in onInitDialog. Each translation writes to the caller's map at once and removes the translated
 * rows from the old list.
 */
#include "recognition/windows/PhoneticDictionaryChangesDlg.h"

#include "gui/ViewManager.h"
#include "recognition/DictionaryView.h"
#include "recognition/PhoneticDictionary.h"
#include "resources/Resources.h"
#include "resources/SegmentationDialogs.h"

CPhoneticDictionaryChangesDlg::CPhoneticDictionaryChangesDlg(platform::Window* parent)
    : platform::Dialog(resources::LoadDialog(resources::kDictionaryChangesDialog), parent)
{
}

void CPhoneticDictionaryChangesDlg::onInitDialog()
{
    using namespace resources;
    const std::pair<int, const char*> captions[] = {{kOldDictionaryCaption, "Old dictionary"},
                                                    {kNewDictionaryCaption, "New dictionary"}};
    for (const auto& [id, text] : captions) {
        setText(id, text);
        // Without a font table the plain caption text set above is all that shows.
        if (!m_pFontTable)
            continue;
        auto label = std::make_unique<CColorLabel>(this);
        label->m_Text = text;
        label->m_Font = m_pFontTable->GetFont(3);
        label->m_TextColour = platform::Colour::rgb(0, 0, 255);
        label->m_BackColour = platform::Colour::rgb(192, 192, 192);
        label->Surface().setGeometry(controlRect(id));
        label->Surface().show();
        m_Captions.push_back(std::move(label));
    }
    for (int id : {kOldUnitList, kNewUnitList}) {
        auto list = std::make_unique<platform::ReportList>(this, id);
        list->setGeometry(controlRect(id));
        list->addColumn("Phonetic Unit", false, 300);
        // The callback captures this, which holds because the dialog owns both lists.
        list->onClick = [this](int listId) { OnClickList(listId); };
        list->show();
        (id == kOldUnitList ? m_OldList : m_NewList) = std::move(list);
    }
    // The unit number travels as row data because rows and units differ here: if units 1 and 4 are
    // unmapped, they sit in rows 0 and 1.
    if (m_pOldDictionary && m_pMap)
        for (int u : UnmappedUnits(*m_pMap))
            if (const char* name = m_pOldDictionary->GetUnitName(u))
                m_OldList->insertRow(-1, name, u);
    for (int u = 0; m_pNewDictionary && u < m_pNewDictionary->GetUnitCount(); ++u)
        m_NewList->insertRow(-1, m_pNewDictionary->GetUnitName(u), u);
}

void CPhoneticDictionaryChangesDlg::onCommand(int id)
{
    if (id == resources::kTranslateSelection)
        OnTranslateSelection();
}

void CPhoneticDictionaryChangesDlg::OnTranslateSelection()
{
    const std::vector<int> oldRows = m_OldList->selectedRows();
    const std::vector<int> newRows = m_NewList->selectedRows();
    if (oldRows.empty() || newRows.empty())
        return;
    std::vector<int> oldUnits;
    for (int row : oldRows)
        oldUnits.push_back(static_cast<int>(m_OldList->rowData(row)));
    // The new list was filled with its units in order, so its row number is passed as the unit
    // number. When the translation is refused, the rows stay.
    if (!TranslateUnits(m_pMap, oldUnits, newRows.front()))
        return;
    // Going backwards keeps the remaining row numbers valid; deleting row 1 first would turn row 4
    // into row 3.
    for (auto it = oldRows.rbegin(); it != oldRows.rend(); ++it)
        m_OldList->deleteRow(*it);
}

void CPhoneticDictionaryChangesDlg::OnClickList(int listId)
{
    const bool old = listId == resources::kOldUnitList;
    platform::ReportList* list = old ? m_OldList.get() : m_NewList.get();
    const CPhoneticDictionary* dictionary = old ? m_pOldDictionary : m_pNewDictionary;
    // With no dictionary set for the clicked list, its selection text is left as it was.
    if (!list || !dictionary)
        return;
    std::vector<int> units;
    for (int row : list->selectedRows())
        units.push_back(static_cast<int>(list->rowData(row)));
    setText(old ? resources::kOldSelectionText : resources::kNewSelectionText, SelectionText(*dictionary, units));
}
