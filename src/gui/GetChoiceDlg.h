// "Get data" (486): asks for one of a list of choices. The result is the list's selection
// when the dialog ends, whichever way (-1 when none); entry 2 is selected at the start.
#pragma once

#include <string>
#include <vector>

#include "platform/qt/Dialog.h"

class CGetChoiceDlg : public platform::Dialog {
public:
    explicit CGetChoiceDlg(platform::Window* parent = nullptr);
    int DoModal() { return runModal(); }
    void AddChoice(const char* choice);

    std::string m_Label;
    std::vector<std::string> m_Choices;
    int m_Result = 2;

protected:
    void onInitDialog() override;
    void onDestroy() override;
};
