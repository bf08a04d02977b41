/*
 * Starts outside programs and hands their standard output back as text or numbers. Each process
 * goes through runPeer; pythonWithModule uses it to probe for an interpreter and remembers the
 * answer, which runNumpy then runs. Failures come back as values: exit code -1, an empty string or
 * vector, or 0.0.
 */
#include "support/Peers.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

extern char** environ;

namespace testsupport {

bool underCI()
{
    const char* ci = std::getenv("CI");
    return ci && std::strcmp(ci, "true") == 0;
}

bool havePeer(const std::string& program)
{
    // A name with a slash is tested as a path, without searching PATH.
    if (program.find('/') != std::string::npos)
        return access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    if (!path)
        return false;
    std::string dirs = path;
    std::size_t start = 0;
    // For "/a:/b" start goes 0, 3, 6; the step past the size of 5 ends the loop.
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

PeerResult runPeer(const std::vector<std::string>& argv, const std::string& input)
{
    // The exit code starts at -1, so each early return below reads as a failed run.
    PeerResult result;
    if (argv.empty())
        return result;

    // Standard input comes from an unlinked temporary file, so a large input cannot deadlock.
    FILE* in = std::tmpfile();
    if (!in)
        return result;
    std::fwrite(input.data(), 1, input.size(), in);
    // The child reads the descriptor, not this stream's buffer, and shares its offset: the bytes
    // must be flushed and the position set back to 0 before the spawn.
    std::fflush(in);
    std::rewind(in);

    int out[2];
    if (pipe(out) != 0) {
        std::fclose(in);
        return result;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fileno(in), 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);

    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent holds a write end, read never reports end of file and the loop below would
    // hang.
    close(out[1]);
    std::fclose(in);
    if (rc != 0) {
        close(out[0]);
        return result;
    }

    char buffer[65536];
    ssize_t n;
    // Drain the pipe before waiting: a child blocked on a full pipe would never exit.
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
        result.out.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);

    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal also gives -1, but its output so far is kept.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string pythonWithModule(const std::string& module)
{
    static std::mutex lock;
    static std::map<std::string, std::string> found;
    // Held during the probe, so concurrent callers wait for its result. A failed probe stays
    // cached as an empty string.
    std::lock_guard<std::mutex> guard(lock);
    const auto [entry, added] = found.try_emplace(module);
    if (added) {
        for (const char* candidate : {"/usr/bin/python3", "python3"}) {
            if (havePeer(candidate) && runPeer({candidate, "-c", "import " + module}).exitCode == 0) {
                entry->second = candidate;
                break;
            }
        }
    }
    return entry->second;
}

std::string pythonWithNumpy()
{
    return pythonWithModule("numpy");
}

std::vector<double> runNumpy(const std::string& script, const std::string& input)
{
    std::vector<double> values;
    const std::string python = pythonWithNumpy();
    if (python.empty())
        return values;
    const PeerResult result = runPeer({python, "-c", script}, input);
    if (result.exitCode != 0)
        return values;
    // Reading stops at the first word that is not a number, keeping the values before it.
    std::istringstream in(result.out);
    double v;
    while (in >> v)
        values.push_back(v);
    return values;
}

std::string formatNumbers(const std::vector<double>& values)
{
    std::ostringstream out;
    // 17 significant digits identify any double: 0.1 is written as 0.10000000000000001.
    out.precision(17);
    for (double v : values)
        out << v << '\n';
    return out.str();
}

double praatMedianPitch(const std::string& wav, double t0, double t1, const std::string& scratchFolder)
{
    const std::string script = scratchFolder + "/median.praat";
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before praat opens it.
    std::ofstream(script) << "form Median pitch\n  sentence file x.wav\n  real tmin 0\n  real tmax 0\nendform\n"
                             "Read from file: file$\nTo Pitch: 0, 75, 600\n"
                             "f = Get quantile: tmin, tmax, 0.5, \"Hertz\"\nwriteInfoLine: fixed$(f, 3)\n";
    const PeerResult result = runPeer({"praat", "--run", script, wav, std::to_string(t0), std::to_string(t1)});
    // Text that is not a number also becomes 0 through atof.
    return result.exitCode == 0 ? std::atof(result.out.c_str()) : 0.0;
}

}  // namespace testsupport
