// How a score note begins (depth 1.0, duration factor 0.5, "normal" by default).
#pragma once

#include "score/NoteBoundaryRecord.h"

inline constexpr CNoteBoundaryRecord::Defaults kNoteAttackDefaults{1.0f, 0.5f, "normal"};

class CNoteAttack : public CNoteBoundaryRecordOf<kNoteAttackDefaults> {
public:
    using CNoteBoundaryRecordOf::CNoteBoundaryRecordOf;
};
