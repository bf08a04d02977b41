// The progress of a long job: opens the one-bar, two-bar or two-level "Process progress"
// dialog on the first Begin, moves its bars on each Step and closes it on End. Runs on the
// caller's thread; Begin, End and a Step that fills the bar paint the dialog on the screen at once, other
// steps at most once per kRedrawMs, so the job needs no event loop.
#pragma once

#include <memory>
#include <string>

#include "gui/ProgressBarDlg.h"
#include "gui/ProgressTwoBarDlg.h"
#include "gui/TwoLevelProgressDlg.h"

class CProgressDlg {
public:
    // The least time between two redraws of a running job's steps.
    static constexpr double kRedrawMs = 50.0;

    CProgressDlg();
    ~CProgressDlg();

    // mode 0 one bar, 1 two bars; parent null: the main window.
    int Begin(const char* title, float min, float max, float value, const std::string& text, int mode,
              platform::Window* parent = nullptr);
    int Step(float value, const std::string& text, float second = 0.0f);
    int End();
    int BeginTwoLevel(const char* title, float value0, const std::string& text0, float value1,
                      const std::string& text1, int max0, int max1, platform::Window* parent = nullptr);
    int SetTwoLevelTitle(const std::string& title);
    int SetLevel(int level, float value, const std::string& text);
    int EndTwoLevel();

    CProgressBarDlg* GetOneBarDialog() { return m_OneBar.get(); }
    CProgressTwoBarDlg* GetTwoBarDialog() { return m_TwoBar.get(); }
    CTwoLevelProgressDlg* GetTwoLevelDialog() { return m_TwoLevel.get(); }
    int GetMode() const { return m_Mode; }

    // The window dialogs are centred over when the caller names none.
    static void SetMainWindow(platform::Window* window);
    static platform::Window* GetMainWindow();

private:
    std::unique_ptr<CProgressBarDlg> m_OneBar;
    std::unique_ptr<CProgressTwoBarDlg> m_TwoBar;
    std::unique_ptr<CTwoLevelProgressDlg> m_TwoLevel;
    // Brings `shown` to the screen at `now` (Clock::millis()).
    void Redraw(platform::Dialog& shown, double now);

    // The percentage labels of the bars of closed dialogs, handed to the next ones.
    gui::BarState m_OneBarLabels, m_TwoBarLabels;
    unsigned char m_Mode = 0;
    double m_LastRedraw = 0.0; // Clock::millis() of the last redraw
    bool m_Unshown = false;    // a step changed the dialog since then
};
