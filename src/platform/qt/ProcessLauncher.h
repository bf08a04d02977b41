// The running program's launcher. A waited program is spawned (posix_spawnp) from the argument vector
// in the working folder, its standard streams bound to files, the null device or a pipe with the input
// text, and waited for in short steps so that a stop request ends the wait at once; a detached one is
// started by QProcess. Used from worker threads with its blocking waits; each call owns its process.
// (A waited launch runs no library code in the child, so a thread-checking build follows it.)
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
