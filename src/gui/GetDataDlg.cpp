/*
 * Edits one double as text: the start value is formatted into the field, and OK parses it back,
 * closing the dialog only when the whole field is a finite number.
 */
#include "gui/GetDataDlg.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/MessageSink.h"
#include "resources/Resources.h"

namespace {
// The framework's number check: the whole field, blanks around it allowed.
bool ParseNumber(const std::string& text, double* out)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtod sets errno on a range error but never clears it, so an old ERANGE would reject good
    // input.
    errno = 0;
    const double v = std::strtod(begin, &end);
    if (end == begin || errno == ERANGE || !std::isfinite(v))
        return false;
    // strtod skips leading blanks itself; with this loop "1.5 " passes, while "1.5x" still fails
    // below.
    while (*end == ' ' || *end == '\t')
        ++end;
    if (*end != '\0')
        return false;
    *out = v;
    return true;
}
}  // namespace

CGetDataDlg::CGetDataDlg(platform::Window* parent)
    : platform::Dialog(resources::LoadDialog(resources::kGetDataDialog), parent)
{
}

void CGetDataDlg::onInitDialog()
{
    if (m_pValue)
        m_Value = *m_pValue;
    char buffer[64];
    // Fifteen digits show 0.1 as 0.1, where seventeen would show 0.10000000000000001.
    std::snprintf(buffer, sizeof buffer, "%.15g", m_Value);
    setText(resources::kDataEdit, buffer);
    setText(resources::kDataLabel, m_Label);
}

void CGetDataDlg::onOK()
{
    double v = 0.0;
    if (!ParseNumber(text(resources::kDataEdit), &v)) {
        platform::messages().show("Please enter a number.", platform::Buttons::Ok, platform::Icon::Warning);
        return;  // stays open
    }
    m_Value = v;
    if (m_pValue)
        *m_pValue = m_Value;
    endDialog(resources::kIdOk);
}
