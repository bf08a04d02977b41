/*
 * Draws a dialog with a main bar, a finer per-mille bar and a picture. Drawing goes into surfaces
 * whose presenting is deferred, and each bar's state is kept between calls for the drawing
 * helpers.
 */
#include "gui/ProgressTwoBarDlg.h"

#include <algorithm>

#include "platform/ImageBook.h"
#include "resources/Resources.h"

CProgressTwoBarDlg::CProgressTwoBarDlg(platform::Window* parent)
    : platform::Dialog(resources::LoadDialog(resources::kTwoBarProgressDialog), parent)
{
    // The bars reach the screen with the dialog's redrawNow, which CProgressDlg paces.
    for (int id : {resources::kProgressBar, resources::kSecondBar, resources::kTwoBarPicture})
        surface(id)->setDeferPresent(true);
}

int CProgressTwoBarDlg::DrawFirstBar(float value)
{
    // The range may run backwards, so its ends are put in order first: with m_Min 10 and m_Max 0
    // the limits are 0 and 10.
    value = gui::ClampBarValue(value, std::min(m_Min, m_Max), std::max(m_Min, m_Max));
    // 0 when either bar was drawn anew.
    const int second = value <= 0 ? DrawSecondBar(0) : 1;
    const int first = gui::DrawPercentBar(*surface(resources::kProgressBar), value, m_Min, m_Max, m_FirstBar);
    return first == 0 || second == 0 ? 0 : first;
}

int CProgressTwoBarDlg::DrawSecondBar(float perMille)
{
    return gui::DrawPerMilleBar(*surface(resources::kSecondBar), gui::ClampBarValue(perMille, 0.0f, 1000.0f),
                                m_SecondBar);
}

void CProgressTwoBarDlg::DrawPicture()
{
    platform::PlotSurface* picture = surface(resources::kTwoBarPicture);
    {
        platform::Lock lock(picture->lock());
        picture->image().blit(platform::ImageBook::get(resources::kProgressPicture), 0, 0);
    }
    // This surface defers presenting, so the picture is presented here, after the lock on its
    // image is released.
    picture->presentNow();
}
