#include "gui/ProgressDlg.h"

#include "platform/Clock.h"
#include "resources/Resources.h"

namespace {
platform::Window* mainWindow = nullptr;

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
        d->setTitle(title ? title : "");
        d->m_Min = min;
        d->m_Max = max;
        d->DrawBar(value);
        d->setText(resources::kProgressText, text);
        d->redrawNow();
        m_LastRedraw = platform::Clock::millis();
    } else if (mode == 1) {
        CProgressTwoBarDlg* d = OpenDialog(m_TwoBar, parent);
        d->DrawPicture();
        d->setTitle(title ? title : "");
        d->m_Min = min;
        d->m_Max = max;
        d->DrawFirstBar(value);
        d->setText(resources::kTwoBarText, text);
        d->redrawNow();
        m_LastRedraw = platform::Clock::millis();
    }
    return 0;
}

int CProgressDlg::Step(float value, const std::string& text, float second)
{
    // A step is taken per block of a long job, and its text (the elapsed time, the real-time ratio)
    // changes at nearly every one: the window is brought to the screen at once when a bar's filled
    // width changed, but for a new text alone at most once per kTextRedrawMs, so that drawing does not
    // cost more than the job.
    bool barMoved = false, textChanged = false;
    platform::Dialog* shown = nullptr;
    if (m_Mode == 0 && m_OneBar) {
        barMoved = m_OneBar->DrawBar(value) == 0;
        textChanged = SetTextIfChanged(*m_OneBar, resources::kProgressText, text);
        shown = m_OneBar.get();
    } else if (m_Mode == 1 && m_TwoBar) {
        barMoved = m_TwoBar->DrawFirstBar(value) == 0;
        barMoved = m_TwoBar->DrawSecondBar(second) == 0 || barMoved;
        textChanged = SetTextIfChanged(*m_TwoBar, resources::kTwoBarText, text);
        shown = m_TwoBar.get();
    }
    if (!shown || !(barMoved || textChanged))
        return 0;
    const double now = platform::Clock::millis();
    const double since = now - m_LastRedraw; // below 0 when the clock wrapped
    if (barMoved || !(since >= 0.0 && since < kTextRedrawMs)) {
        shown->redrawNow();
        m_LastRedraw = now;
    }
    return 0;
}

int CProgressDlg::End()
{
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
