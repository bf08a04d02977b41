// The running program's launcher: QProcess started from the argument vector in the working folder,
// standard streams bound to files, waited for in short steps so that a stop request ends the wait at
// once. Used from worker threads with its blocking waits; each call owns its process.
#pragma once

#include "platform/Launcher.h"

namespace platform {

class ProcessLauncher : public Launcher {
public:
    bool start(const std::vector<std::string>& argv, const std::string& dir) override;
    bool run(const std::vector<std::string>& argv, const std::string& dir, int ms, const LaunchIo& io = {},
             LaunchOutcome* outcome = nullptr, const std::function<bool()>& stop = {}) override;
};

} // namespace platform
