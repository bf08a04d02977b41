/*
 * Launches programs from an argument vector, either detached or waited for. A waited run opens the
 * child's three streams, spawns it, feeds it the input text if there is any, and then polls until
 * it ends, the stop callback answers true or the time is up. In the last two cases the child is
 * killed and reaped. The caller's outcome is filled in on every return path, including those where
 * nothing was started.
 */
#include "platform/qt/ProcessLauncher.h"

#include <QProcess>
#include <QStringList>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/qt/QtSupport.h"

namespace platform {

namespace {

QStringList Arguments(const std::vector<std::string>& argv)
{
    // Starts at 1 because QProcess takes the program apart from its arguments: {"ls", "-l"} gives
    // just "-l".
    QStringList arguments;
    for (std::size_t i = 1; i < argv.size(); ++i)
        arguments << qt::toQ(argv[i]);
    return arguments;
}

constexpr int kPollMs = 20;

// A file descriptor closed when it goes.
struct Descriptor {
    // -1 means none is held. Close() goes back to it, so a second call cannot close a number the
    // system has since given to another file.
    int fd = -1;
    Descriptor() = default;
    explicit Descriptor(int descriptor) : fd(descriptor) {}
    ~Descriptor() { Close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    void Close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

// An output stream of the child: the file (created or emptied), or the null device for an empty name.
int OpenForWriting(const std::string& path)
{
    // O_CLOEXEC keeps this descriptor out of spawned programs; the copy made by dup2 for the
    // child's stream does not inherit the flag.
    return ::open(path.empty() ? "/dev/null" : path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

// Writes the text into the pipe within ms milliseconds at most. A child that ends without reading it
// must not end this process: SIGPIPE is held back in this thread meanwhile and a raised one consumed.
void WriteAll(int fd, const std::string& text, int ms)
{
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::size_t written = 0;
    bool broken = false;
    while (written < text.size() && std::chrono::steady_clock::now() < deadline) {
        // The descriptor is non-blocking, so a write may take only part of the text; a full pipe
        // gives EAGAIN and the loop tries again after a short sleep.
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n > 0)
            written += static_cast<std::size_t>(n);
        else if (n < 0 && errno == EPIPE)
            broken = true;
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            break;
        if (broken)
            break;
        if (n <= 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (broken) {
        // The zero timeout takes a pending signal without waiting. This has to happen before the
        // old mask is restored, or the signal would be delivered then.
        const timespec none{0, 0};
        sigtimedwait(&pipeSignal, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

} // namespace

bool ProcessLauncher::start(const std::vector<std::string>& argv, const std::string& dir)
{
    if (argv.empty() || argv[0].empty())
        return false;
    return QProcess::startDetached(qt::toQ(argv[0]), Arguments(argv), qt::toQ(dir));
}

bool ProcessLauncher::run(const std::vector<std::string>& argv, const std::string& dir, int ms, const LaunchIo& io,
                          LaunchOutcome* outcome, const std::function<bool()>& stop)
{
    LaunchOutcome result;
    const auto finish = [&](bool ran) {
        if (outcome)
            *outcome = result;
        return ran;
    };
    if (argv.empty() || argv[0].empty())
        return finish(false);

    // The child's standard streams: files, the null device, or a pipe carrying the input text.
    Descriptor input, inputText;
    // The file wins when both a file and a text are given.
    if (!io.inputFile.empty()) {
        input.fd = ::open(io.inputFile.c_str(), O_RDONLY | O_CLOEXEC);
    } else if (!io.inputText.empty()) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) == 0) {
            input.fd = ends[0];
            inputText.fd = ends[1];
        }
    } else {
        input.fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
    const Descriptor output(OpenForWriting(io.outputFile)), error(OpenForWriting(io.errorFile));
    // A pipe that could not be made also ends here, as input.fd is still -1.
    if (input.fd < 0 || output.fd < 0 || error.fd < 0)
        return finish(false);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input.fd, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output.fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, error.fd, STDERR_FILENO);
    if (!dir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    // The pointers refer to the strings in argv, which outlive the spawn; the array has to end
    // with a null pointer.
    std::vector<char*> arguments;
    for (const std::string& argument : argv)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    pid_t pid = 0;
    result.started = posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, arguments.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!result.started)
        return finish(false);
    // With the read end open here too, a child that quit early would never cause EPIPE, and the
    // write would run to its deadline.
    input.Close();
    if (inputText.fd >= 0) {
        WriteAll(inputText.fd, io.inputText, 1000);
        // Closing the write end is what lets the child see the end of its input.
        inputText.Close();
    }

    // The limit of ms counts from here, after the input text has been written.
    const auto begin = std::chrono::steady_clock::now();
    for (;;) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            // An exit with code 3 gives finished true, exitCode 3 and a true return; a child ended
            // by a signal gives false and -1.
            result.finished = WIFEXITED(status);
            result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        // Asked before the clock is checked, so a stop wins when both apply.
        if (stop && stop()) {
            result.stopped = true;
        } else if (std::chrono::steady_clock::now() - begin >= std::chrono::milliseconds(ms)) {
            result.timedOut = true;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
            continue;
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        break;
    }
    return finish(result.finished);
}

} // namespace platform
