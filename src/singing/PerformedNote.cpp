/*
 * Copies a performed note field by field and keeps its name inside a fixed buffer.
 */
#include "singing/PerformedNote.h"

#include <cstring>

void CPerformedNote::CopyTo(CPerformedNote* other) const
{
    if (!other || other == this)
        return;
    other->begin_ = begin_;
    other->end_ = end_;
    other->vowelPart_ = vowelPart_;
    other->vowelStationary_ = vowelStationary_;
    other->releasePosition_ = releasePosition_;
    other->transitionDuration_ = transitionDuration_;
    other->sustain_ = sustain_;
    other->vibratoExtent_ = vibratoExtent_;
    other->vibratoRemainder_ = vibratoRemainder_;
    other->pitch_ = pitch_;
    other->index_ = index_;
    std::memcpy(other->name_, name_, sizeof name_);
    other->transitionType_ = transitionType_;
    other->vibrato_ = vibrato_;
    other->shapeFlags_ = shapeFlags_;
}

void CPerformedNote::SetName(const char* text)
{
    // Emptying the name first makes strncat start at the front. It adds at most 3 characters and a
    // terminator, so "abcd" becomes "abc" and fills the 4 bytes exactly.
    name_[0] = '\0';
    if (text)
        std::strncat(name_, text, kNameLength);
}
