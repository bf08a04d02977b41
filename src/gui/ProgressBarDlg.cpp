#include "gui/ProgressBarDlg.h"

#include <algorithm>

#include "resources/Resources.h"

CProgressBarDlg::CProgressBarDlg(platform::Window* parent)
    : platform::Dialog(resources::LoadDialog(resources::kProgressDialog), parent)
{
    // The bar reaches the screen with the dialog's redrawNow, which CProgressDlg paces.
    surface(resources::kProgressBar)->setDeferPresent(true);
}

int CProgressBarDlg::DrawBar(float value)
{
    value = gui::ClampBarValue(value, std::min(m_Min, m_Max), std::max(m_Min, m_Max));
    return gui::DrawPercentBar(*surface(resources::kProgressBar), value, m_Min, m_Max, m_Bar);
}
