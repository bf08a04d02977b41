// The articulation-functions file: the five articulation envelopes of a singer-template workspace
// ("Articulation", "Amplitude", "Pitch change", "Pitch", "Tilt") as five "ENV " records back to back,
// with no header of its own. Loading is all or nothing: a damaged file leaves the envelopes unchanged.
#pragma once

#include <array>
#include <memory>
#include <string>

class CEnvelope;

class CArticulationFunctionsFile {
public:
    static constexpr int kFunctions = 5;
    using Envelopes = std::array<CEnvelope*, kFunctions>;

    // Result codes.
    static constexpr int kOk = 0;
    static constexpr int kBadExtension = 1; // the name does not end in ".sms" (any case)
    static constexpr int kCannotOpen = 2;
    static constexpr int kDamaged = 3; // fewer than five "ENV " records inside the file
    static constexpr int kWriteFailed = 4;

    // True when the path ends in ".sms", compared without regard to case.
    static bool HasSmsExtension(const std::string& path);
    // Reads five records into temporaries, then copies all five into `target` (null slots are skipped).
    // Opens read-only; every other result leaves the targets as they were.
    static int Load(const std::string& path, const Envelopes& target);
    // Parses five records from an open file's bytes (the reading part of Load).
    static int Parse(const std::string& path, std::array<std::unique_ptr<CEnvelope>, kFunctions>* out);
    // Writes the five envelopes (none may be null).
    static int Save(const std::string& path, const Envelopes& source);
    // The message a result gives the user, empty for kOk.
    static std::string Message(int result, const std::string& path);
};
