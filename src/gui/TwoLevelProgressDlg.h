// The two-level "Process progress" dialog (451): an outer and an inner bar, each with its
// text, integer maximum and value.
#pragma once

#include "gui/ProgressBarDrawing.h"
#include "platform/qt/Dialog.h"

class CTwoLevelProgressDlg : public platform::Dialog {
public:
    explicit CTwoLevelProgressDlg(platform::Window* parent);
    // Clamps to [0, max], keeps the truncated value; 1 when the width was unchanged.
    int DrawLevel(int level, float value);
    // As a repaint does: both levels from their stored values.
    void OnPaint();
    int m_Max[2] = {100, 100};
    int m_Value[2] = {0, 0};
    gui::BarState m_Bar[2];
};
