/*
 * Stands in for real program starts and holds the process-wide choice of launcher. start and run
 * pack their arguments into an Entry and share call, which logs it and lets a matching script
 * decide the result. launcher() reads an atomic pointer and falls back to a static recorder while
 * it is null.
 */
#include "platform/Launcher.h"

#include <atomic>

namespace platform {

bool RecordingLauncher::start(const std::vector<std::string>& argv, const std::string& dir)
{
    Entry entry;
    entry.argv = argv;
    entry.dir = dir;
    return call(std::move(entry), nullptr);
}

bool RecordingLauncher::run(const std::vector<std::string>& argv, const std::string& dir, int ms, const LaunchIo& io,
                            LaunchOutcome* outcome, const std::function<bool()>& stop)
{
    Entry entry;
    entry.argv = argv;
    entry.dir = dir;
    entry.io = io;
    entry.waited = true;
    // Only recorded: the script runs to its end on the calling thread, and stop is not read.
    entry.ms = ms;
    return call(std::move(entry), outcome);
}

bool RecordingLauncher::call(Entry entry, LaunchOutcome* outcome)
{
    Script script;
    {
        std::lock_guard lock(mutex_);
        entries_.push_back(entry);
        // The loop has no break, so of several scripts for one program the last registered wins.
        for (const auto& [program, action] : scripts_)
            if (!entry.argv.empty() && program == entry.argv[0])
                script = action;
    }
    // Runs after the lock is released, so a script may call entries() or expect() on this launcher
    // without deadlock. An empty argv has been recorded by now but counts as not started.
    const bool ran = entry.argv.empty() ? false : (script ? script(entry) : true);
    if (outcome) {
        *outcome = {};
        outcome->started = ran;
        outcome->finished = ran;
        outcome->exitCode = ran ? 0 : -1;
    }
    return ran;
}

void RecordingLauncher::expect(const std::string& program, Script script)
{
    std::lock_guard lock(mutex_);
    scripts_.emplace_back(program, std::move(script));
}

std::vector<RecordingLauncher::Entry> RecordingLauncher::entries() const
{
    std::lock_guard lock(mutex_);
    return entries_;
}

void RecordingLauncher::clear()
{
    std::lock_guard lock(mutex_);
    entries_.clear();
    scripts_.clear();
}

namespace {

std::atomic<Launcher*> installed{nullptr};

} // namespace

RecordingLauncher& defaultLauncher()
{
    static RecordingLauncher recorder;
    return recorder;
}

Launcher& launcher()
{
    Launcher* current = installed.load();
    return current ? *current : defaultLauncher();
}

void setLauncher(Launcher* launcher)
{
    // launcher() hands out a plain reference, so the installed object must outlive its use by
    // other threads.
    installed.store(launcher);
}

} // namespace platform
