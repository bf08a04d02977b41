// Serves the model code's progress reports with the progress dialogs. Reports from worker
// threads reach the dialogs through the event queue, the latest step only.
#pragma once

#include <mutex>

#include "gui/ProgressDlg.h"
#include "platform/ProgressSink.h"
#include "platform/qt/Application.h"

class ProgressDlgSink : public platform::ProgressSink {
public:
    void begin(const std::string& title, float minimum, float maximum, float value, const std::string& text,
               int mode) override;
    void step(float value, const std::string& text, float secondValue) override;
    void end() override;
    void beginTwoLevel(const std::string& title, float value0, const std::string& text0, float value1,
                       const std::string& text1, int max0, int max1) override;
    void setTwoLevelTitle(const std::string& title) override;
    void setLevel(int level, float value, const std::string& text) override;
    void endTwoLevel() override;

    CProgressDlg& Dialogs() { return m_Dialogs; }

private:
    CProgressDlg m_Dialogs;
    std::mutex m_Mutex;
    bool m_StepPending = false;
    float m_Value = 0, m_Second = 0;
    std::string m_Text;
    // Reports of workers still queued when the sink goes are dropped.
    platform::GuiCallGuard m_GuiCalls;
};
