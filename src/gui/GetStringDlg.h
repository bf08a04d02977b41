// "Get data" (450): asks for a text of several lines.
#pragma once

#include <string>

#include "platform/qt/Dialog.h"

class CGetStringDlg : public platform::Dialog {
public:
    explicit CGetStringDlg(platform::Window* parent = nullptr);
    int DoModal() { return runModal(); }

    std::string* m_pString = nullptr;  // receives the text on OK; may be null
    std::string m_Text;
    std::string m_Label;

protected:
    void onInitDialog() override;
    void onOK() override;
};
