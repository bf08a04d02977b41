/*
 * Copies names and parameters in and out of an event within fixed limits: names are cut to the
 * caller's buffer, and parameter numbers start at 1.
 */
#include "score/ExpressionEvent.h"

#include <cstring>

int CExpressionEvent::SetName(const char* text)
{
    name_ = text ? text : "";
    return 1;
}

int CExpressionEvent::GetName(char* out, size_t outSize) const
{
    if (!out || outSize == 0)
        return 1;
    // One byte is kept for the terminator: with 10 characters and outSize 8, seven are copied.
    // Size 0 has returned above, so the subtraction cannot wrap.
    const size_t length = name_.size() < outSize - 1 ? name_.size() : outSize - 1;
    std::memcpy(out, name_.data(), length);
    out[length] = '\0';
    return 1;
}

int CExpressionEvent::CopyTo(CExpressionEvent* target) const
{
    if (!target)
        return 0;
    if (target == this)
        return 1;
    target->type_ = type_;
    target->duration_ = duration_;
    target->begin_ = begin_;
    target->end_ = end_;
    for (int i = 0; i < kParameterCount; ++i)
        target->parameters_[i] = parameters_[i];
    target->name_ = name_;
    return 1;
}

double CExpressionEvent::GetParameter(int number) const
{
    return number >= 1 && number <= kParameterCount ? parameters_[number - 1] : 0.0;
}

void CExpressionEvent::SetParameter(int number, double value)
{
    if (number >= 1 && number <= kParameterCount)
        parameters_[number - 1] = value;
}
