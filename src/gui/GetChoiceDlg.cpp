/*
 * Fills a combo box with strings gathered before the dialog runs and keeps the index of the
 * selection, not its text.
 */
#include "gui/GetChoiceDlg.h"

#include "resources/Resources.h"

CGetChoiceDlg::CGetChoiceDlg(platform::Window* parent)
    : platform::Dialog(resources::LoadDialog(resources::kGetChoiceDialog), parent)
{
}

void CGetChoiceDlg::AddChoice(const char* choice)
{
    // A null choice becomes an empty entry, so later indices do not shift.
    m_Choices.emplace_back(choice ? choice : "");
}

void CGetChoiceDlg::onInitDialog()
{
    setText(resources::kDataLabel, m_Label);
    for (const std::string& c : m_Choices)
        addComboString(resources::kChoiceCombo, c);
    setComboSelection(resources::kChoiceCombo, 2);
}

void CGetChoiceDlg::onDestroy()
{
    m_Result = comboSelection(resources::kChoiceCombo);
}
