// External programs started from an argument vector (never a shell string) in a given working folder:
// detached, or waited for with a time-out. The running program installs the process launcher of the
// Qt half (ProcessLauncher); until then, and in tests that keep it, a RecordingLauncher records every
// start and runs the script a test gave for that program. Callable from any thread.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

// Where a waited program's standard streams go. An empty file name gives the null device (for input:
// inputText, then end of file).
struct LaunchIo {
    std::string inputFile;
    std::string inputText;
    std::string outputFile;
    std::string errorFile;
};

struct LaunchOutcome {
    bool started = false;
    bool finished = false; // ended on its own within the time-out
    bool timedOut = false; // killed at the time-out
    bool stopped = false;  // killed because the stop request was set
    int exitCode = -1;     // when finished
};

class Launcher {
public:
    virtual ~Launcher() = default;
    // Starts argv[0] (a path or a name on PATH) with argv[1..] in dir and does not wait; false when
    // it cannot be started.
    virtual bool start(const std::vector<std::string>& argv, const std::string& dir) = 0;
    // Runs it and waits at most ms milliseconds (killing it then), reading stop while it waits; true
    // when it started and ended on its own within the time-out. Exit code in the outcome.
    virtual bool run(const std::vector<std::string>& argv, const std::string& dir, int ms, const LaunchIo& io = {},
                     LaunchOutcome* outcome = nullptr, const std::function<bool()>& stop = {}) = 0;
};

// Records every call; a program with a script runs it (the script writes the outputs a real program
// would and returns whether it "ran"), a program without one counts as run with exit code 0.
class RecordingLauncher : public Launcher {
public:
    struct Entry {
        std::vector<std::string> argv;
        std::string dir;
        LaunchIo io;
        bool waited = false;
        int ms = 0;
    };
    using Script = std::function<bool(const Entry&)>;

    bool start(const std::vector<std::string>& argv, const std::string& dir) override;
    bool run(const std::vector<std::string>& argv, const std::string& dir, int ms, const LaunchIo& io = {},
             LaunchOutcome* outcome = nullptr, const std::function<bool()>& stop = {}) override;

    // The script for every later call whose argv[0] equals program.
    void expect(const std::string& program, Script script);
    std::vector<Entry> entries() const;
    void clear();

private:
    bool call(Entry entry, LaunchOutcome* outcome);

    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::vector<std::pair<std::string, Script>> scripts_;
};

// The installed launcher; a process-wide recording launcher until one is installed.
Launcher& launcher();
// Installs a launcher (not owned); nullptr restores the recording default.
void setLauncher(Launcher* launcher);
RecordingLauncher& defaultLauncher();

} // namespace platform
