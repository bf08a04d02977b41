/*
 * Lets the user edit m_Text and copies it to the caller's string on OK; that string is not read
 * for the initial text.
 */
#include "gui/GetStringDlg.h"

#include "resources/Resources.h"

CGetStringDlg::CGetStringDlg(platform::Window* parent)
    : platform::Dialog(resources::LoadDialog(resources::kGetStringDialog), parent)
{
}

void CGetStringDlg::onInitDialog()
{
    setText(resources::kDataEdit, m_Text);
    setText(resources::kStringLabel, m_Label);
}

void CGetStringDlg::onOK()
{
    m_Text = text(resources::kDataEdit);
    if (m_pString)
        *m_pString = m_Text;
    endDialog(resources::kIdOk);
}
