#include "gui/ProgressDlg.h"

#include "platform/Clock.h"
#include "resources/Resources.h"

namespace {
platform::Window* mainWindow = nullptr;

// True when `value` fills a bar from minimum to maximum (an empty range is never filled).
bool ReachesMaximum(float value, float minimum, float maximum)
{
    return maximum > minimum && value >= maximum;
}

// True when the text changed.
bool SetTextIfChanged(platform::Dialog& dialog, int id, const std::string& text)
{
    if (dialog.text(id) == text)
        return false;
    dialog.setText(id, text);
    return true;
}

template <class D>
D* OpenDialog(std::unique_ptr<D>& slot, platform::Window* parent)
{
    if (!slot) {
        platform::Window* owner = parent ? parent : CProgressDlg::GetMainWindow();
        slot = std::make_unique<D>(owner);
        slot->createModeless();
        slot->centre(owner);
    }
    return slot.get();
}
}  // namespace

void CProgressDlg::SetMainWindow(platform::Window* window)
{
    mainWindow = window;
}

platform::Window* CProgressDlg::GetMainWindow()
{
    return mainWindow;
}

CProgressDlg::CProgressDlg() = default;

CProgressDlg::~CProgressDlg() = default;

int CProgressDlg::Begin(const char* title, float min, float max, float value, const std::string& text, int mode,
                        platform::Window* parent)
{
    m_Mode = static_cast<unsigned char>(mode);
    if (mode == 0) {
        CProgressBarDlg* d = OpenDialog(m_OneBar, parent);
        if (d->m_Bar.labels.empty())
            gui::HandOverLabels(m_OneBarLabels, d->m_Bar);
        d->setTitle(title ? title : "");
        d->m_Min = min;
        d->m_Max = max;
        d->DrawBar(value);
        d->setText(resources::kProgressText, text);
        Redraw(*d, platform::Clock::millis());
    } else if (mode == 1) {
        CProgressTwoBarDlg* d = OpenDialog(m_TwoBar, parent);
        if (d->m_FirstBar.labels.empty())
            gui::HandOverLabels(m_TwoBarLabels, d->m_FirstBar);
        d->DrawPicture();
        d->setTitle(title ? title : "");
        d->m_Min = min;
        d->m_Max = max;
        d->DrawFirstBar(value);
        d->setText(resources::kTwoBarText, text);
        Redraw(*d, platform::Clock::millis());
    }
    return 0;
}

int CProgressDlg::Step(float value, const std::string& text, float second)
{
    // A step is taken per block of a long job, and its text (the elapsed time, the real-time ratio)
    // changes at nearly every one. The dialog takes the new bars and text at once, but brings them to
    // the screen at most once per kRedrawMs (its bars wait for the dialog's redraw), so that drawing
    // does not cost more than the job; a step that fills the bar is shown at once.
    bool changed = false, full = false;
    platform::Dialog* shown = nullptr;
    if (m_Mode == 0 && m_OneBar) {
        changed = m_OneBar->DrawBar(value) == 0;
        changed = SetTextIfChanged(*m_OneBar, resources::kProgressText, text) || changed;
        full = ReachesMaximum(value, m_OneBar->m_Min, m_OneBar->m_Max);
        shown = m_OneBar.get();
    } else if (m_Mode == 1 && m_TwoBar) {
        changed = m_TwoBar->DrawFirstBar(value) == 0;
        changed = m_TwoBar->DrawSecondBar(second) == 0 || changed;
        changed = SetTextIfChanged(*m_TwoBar, resources::kTwoBarText, text) || changed;
        full = ReachesMaximum(value, m_TwoBar->m_Min, m_TwoBar->m_Max);
        shown = m_TwoBar.get();
    }
    if (!shown)
        return 0;
    m_Unshown = m_Unshown || changed;
    if (!m_Unshown)
        return 0;
    const double now = platform::Clock::millis();
    const double since = now - m_LastRedraw; // below 0 when the clock was set back
    if (full || !(since >= 0.0 && since < kRedrawMs))
        Redraw(*shown, now);
    return 0;
}

void CProgressDlg::Redraw(platform::Dialog& shown, double now)
{
    shown.redrawNow();
    m_LastRedraw = now;
    m_Unshown = false;
}

int CProgressDlg::End()
{
    // The job's last state reaches the screen before the dialog closes.
    platform::Dialog* open = m_Mode == 0 ? static_cast<platform::Dialog*>(m_OneBar.get())
                                         : static_cast<platform::Dialog*>(m_TwoBar.get());
    if (open && m_Unshown)
        Redraw(*open, platform::Clock::millis());
    m_Unshown = false;
    if (m_OneBar)
        gui::HandOverLabels(m_OneBar->m_Bar, m_OneBarLabels);
    if (m_TwoBar)
        gui::HandOverLabels(m_TwoBar->m_FirstBar, m_TwoBarLabels);
    for (platform::Dialog* d : {static_cast<platform::Dialog*>(m_OneBar.get()), static_cast<platform::Dialog*>(m_TwoBar.get())})
        if (d)
            d->endDialog(0);
    m_OneBar.reset();
    m_TwoBar.reset();
    return 0;
}

int CProgressDlg::BeginTwoLevel(const char* title, float value0, const std::string& text0, float value1,
                                const std::string& text1, int max0, int max1, platform::Window* parent)
{
    CTwoLevelProgressDlg* d = OpenDialog(m_TwoLevel, parent);
    d->m_Max[0] = max0;
    d->m_Max[1] = max1;
    d->setTitle(title ? title : "");
    d->DrawLevel(0, value0);
    d->setText(resources::kLevel0Text, text0);
    d->DrawLevel(1, value1);
    d->setText(resources::kLevel1Text, text1);
    return 0;
}

int CProgressDlg::SetTwoLevelTitle(const std::string& title)
{
    if (m_TwoLevel)
        m_TwoLevel->setTitle(title);
    return 0;
}

int CProgressDlg::SetLevel(int level, float value, const std::string& text)
{
    if (!m_TwoLevel)
        return 0;
    m_TwoLevel->DrawLevel(level, value);
    SetTextIfChanged(*m_TwoLevel, level == 0 ? resources::kLevel0Text : resources::kLevel1Text, text);
    return 0;
}

int CProgressDlg::EndTwoLevel()
{
    if (m_TwoLevel)
        m_TwoLevel->endDialog(0);
    m_TwoLevel.reset();
    return 0;
}
