/*
 * Draws two progress bars, each with its own maximum, value and drawing state. DrawLevel remembers
 * what it drew, and OnPaint draws both levels again from that.
 */
#include "gui/TwoLevelProgressDlg.h"

#include <algorithm>

#include "resources/Resources.h"

CTwoLevelProgressDlg::CTwoLevelProgressDlg(platform::Window* parent)
    : platform::Dialog(resources::LoadDialog(resources::kTwoLevelProgressDialog), parent)
{
}

int CTwoLevelProgressDlg::DrawLevel(int level, float value)
{
    // Levels other than 0 and 1 have no bar or array entry; they return 1 with nothing drawn.
    if (level < 0 || level > 1)
        return 1;
    value = gui::ClampBarValue(value, 0.0f, static_cast<float>(m_Max[level]));
    // The fraction is cut off before drawing, so 41.7 is drawn as 41 and a repaint gives the same
    // bar.
    m_Value[level] = static_cast<int>(value);
    const int bar = level == 0 ? resources::kLevel0Bar : resources::kLevel1Bar;
    return gui::DrawPercentBar(*surface(bar), static_cast<float>(m_Value[level]), 0.0f,
                               static_cast<float>(m_Max[level]), m_Bar[level]);
}

void CTwoLevelProgressDlg::OnPaint()
{
    for (int level = 0; level < 2; ++level) {
        m_Bar[level].lastWidth = -1;  // a repaint draws whatever was there
        DrawLevel(level, static_cast<float>(m_Value[level]));
    }
}
