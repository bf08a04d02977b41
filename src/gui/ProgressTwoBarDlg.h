// The two-bar "Process progress" dialog (376): picture 391 behind the percentage bar 387
// and the per-mille bar 389, text 390.
#pragma once

#include "gui/ProgressBarDrawing.h"
#include "platform/qt/Dialog.h"

class CProgressTwoBarDlg : public platform::Dialog {
public:
    explicit CProgressTwoBarDlg(platform::Window* parent);
    int DrawFirstBar(float value);
    int DrawSecondBar(float perMille);
    // Bitmap 380 into the picture frame.
    void DrawPicture();
    float m_Min = 0.0f;
    float m_Max = 1.0f;
    gui::BarState m_FirstBar;
    gui::BarState m_SecondBar;
};
