// The owned envelope of a note record: made on first use, then overwritten by a copy.
#pragma once

#include <memory>

#include "core/Envelope.h"

namespace noterecord {

inline void CopyInto(std::unique_ptr<CEnvelope>& owned, const CEnvelope* source)
{
    if (!source)
        return;
    if (!owned)
        owned = std::make_unique<CEnvelope>();
    source->CopyTo(owned.get());
}

// A new empty envelope, or a copy of source when there is one.
inline std::unique_ptr<CEnvelope> CopyOf(const CEnvelope* source)
{
    std::unique_ptr<CEnvelope> copy = std::make_unique<CEnvelope>();
    if (source)
        source->CopyTo(copy.get());
    return copy;
}

} // namespace noterecord
