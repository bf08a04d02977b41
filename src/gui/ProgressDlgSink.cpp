/*
 * Brings progress reports to the dialogs on the GUI thread. A step made on that thread goes
 * straight through, while a worker leaves its values under m_Mutex for a posted call to collect.
 * The other reports go through m_GuiCalls.run, with their strings copied into the call.
 */
#include "gui/ProgressDlgSink.h"

#include "platform/qt/Application.h"

void ProgressDlgSink::begin(const std::string& title, float minimum, float maximum, float value,
                            const std::string& text, int mode)
{
    m_GuiCalls.run([=, this] { m_Dialogs.Begin(title.c_str(), minimum, maximum, value, text, mode); });
}

void ProgressDlgSink::step(float value, const std::string& text, float secondValue)
{
    if (platform::onGuiThread()) {
        m_Dialogs.Step(value, text, secondValue);
        return;
    }
    std::lock_guard<std::mutex> g(m_Mutex);
    m_Value = value;
    m_Text = text;
    m_Second = secondValue;
    // The call already queued reads the newest values when it runs, so steps of 0.1, 0.2 and 0.3
    // made before it draw once, at 0.3.
    if (m_StepPending)
        return;
    m_StepPending = true;
    m_GuiCalls.post([this] {
        float v, s;
        std::string t;
        {
            std::lock_guard<std::mutex> g(m_Mutex);
            v = m_Value;
            s = m_Second;
            t = m_Text;
            // Cleared under the same lock as the copy, so a step that comes later posts a new call
            // and its values are not lost.
            m_StepPending = false;
        }
        m_Dialogs.Step(v, t, s);
    });
}

void ProgressDlgSink::end()
{
    m_GuiCalls.run([this] { m_Dialogs.End(); });
}

void ProgressDlgSink::beginTwoLevel(const std::string& title, float value0, const std::string& text0, float value1,
                                    const std::string& text1, int max0, int max1)
{
    m_GuiCalls.run([=, this] { m_Dialogs.BeginTwoLevel(title.c_str(), value0, text0, value1, text1, max0, max1); });
}

void ProgressDlgSink::setTwoLevelTitle(const std::string& title)
{
    m_GuiCalls.run([=, this] { m_Dialogs.SetTwoLevelTitle(title); });
}

void ProgressDlgSink::setLevel(int level, float value, const std::string& text)
{
    m_GuiCalls.run([=, this] { m_Dialogs.SetLevel(level, value, text); });
}

void ProgressDlgSink::endTwoLevel()
{
    m_GuiCalls.run([this] { m_Dialogs.EndTwoLevel(); });
}
