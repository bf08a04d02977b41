// A plot window of one pane showing a unit's duration histogram (mode 0, over observations) or energy
// histogram (mode 1, at the energy codewords' values). The histogram and codewords are borrowed.
#pragma once

#include "gui/ChildWnd.h"
#include "recognition/DictionaryView.h"

class CEnvelope;
class CodebookStream;

class CHistogramWnd : public CChildWnd {
public:
    CHistogramWnd();

    int DrawPane(platform::Painter* dc, PlotPane* pane, bool lockHeld) override;

    const CEnvelope* m_pHistogram = nullptr;
    const CodebookStream* m_pEnergyCodewords = nullptr;
    unsigned char m_Mode = 255; // 0 duration, 1 energy

private:
    platform::Image m_Back;
};
