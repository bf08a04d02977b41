// How a score note ends (depth 0.0, duration factor 0.5, "sharp" by default).
#pragma once

#include "score/NoteBoundaryRecord.h"

inline constexpr CNoteBoundaryRecord::Defaults kNoteReleaseDefaults{0.0f, 0.5f, "sharp"};

class CNoteRelease : public CNoteBoundaryRecordOf<kNoteReleaseDefaults> {
public:
    using CNoteBoundaryRecordOf::CNoteBoundaryRecordOf;
};
