// The one-bar "Process progress" dialog (374): bar 387 and text 388.
#pragma once

#include "gui/ProgressBarDrawing.h"
#include "platform/qt/Dialog.h"

class CProgressBarDlg : public platform::Dialog {
public:
    explicit CProgressBarDlg(platform::Window* parent);
    // Clamps to [minimum, maximum]; 1 when the width was unchanged.
    int DrawBar(float value);
    float m_Min = 0.0f;
    float m_Max = 1.0f;
    gui::BarState m_Bar;
};
