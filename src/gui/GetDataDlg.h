// "Get data" (146): asks for one number under a label. Escape leaves the caller's value as
// it was; there is no Cancel button.
#pragma once

#include <string>

#include "platform/qt/Dialog.h"

class CGetDataDlg : public platform::Dialog {
public:
    explicit CGetDataDlg(platform::Window* parent = nullptr);
    int DoModal() { return runModal(); }

    double* m_pValue = nullptr;  // the caller's value; null: nothing is read or written back
    double m_Value = 0.0;
    std::string m_Label;

protected:
    void onInitDialog() override;
    void onOK() override;
};
