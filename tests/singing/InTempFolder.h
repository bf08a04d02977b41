// Runs a test body in a fresh temporary folder, where the performance model's dumps go.
#pragma once

#include <filesystem>

#include "support/TempDir.h"

namespace singingtest {

class InTempFolder {
public:
    InTempFolder() : previous_(std::filesystem::current_path()) { std::filesystem::current_path(dir_.path()); }
    ~InTempFolder() { std::filesystem::current_path(previous_); }
    InTempFolder(const InTempFolder&) = delete;
    InTempFolder& operator=(const InTempFolder&) = delete;
    const testsupport::TempDir& dir() const { return dir_; }

private:
    testsupport::TempDir dir_;
    std::filesystem::path previous_;
};

} // namespace singingtest
