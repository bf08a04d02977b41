#include "platform/qt/ProcessLauncher.h"

#include <QProcess>
#include <QStringList>

#include <chrono>

#include "platform/qt/QtSupport.h"

namespace platform {

namespace {

QStringList Arguments(const std::vector<std::string>& argv)
{
    QStringList arguments;
    for (std::size_t i = 1; i < argv.size(); ++i)
        arguments << qt::toQ(argv[i]);
    return arguments;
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
    if (argv.empty() || argv[0].empty()) {
        if (outcome)
            *outcome = result;
        return false;
    }
    QProcess process;
    process.setProgram(qt::toQ(argv[0]));
    process.setArguments(Arguments(argv));
    process.setWorkingDirectory(qt::toQ(dir));
    if (!io.inputFile.empty())
        process.setStandardInputFile(qt::toQ(io.inputFile));
    else if (io.inputText.empty())
        process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(io.outputFile.empty() ? QProcess::nullDevice() : qt::toQ(io.outputFile));
    process.setStandardErrorFile(io.errorFile.empty() ? QProcess::nullDevice() : qt::toQ(io.errorFile));
    process.start(QIODevice::ReadWrite);
    result.started = process.waitForStarted(ms > 0 ? ms : 30000);
    if (result.started && io.inputFile.empty() && !io.inputText.empty()) {
        process.write(io.inputText.data(), static_cast<qint64>(io.inputText.size()));
        process.waitForBytesWritten(1000);
        process.closeWriteChannel();
    }
    const auto begin = std::chrono::steady_clock::now();
    while (result.started) {
        if (process.waitForFinished(20)) {
            result.finished = process.exitStatus() == QProcess::NormalExit;
            result.exitCode = process.exitCode();
            break;
        }
        if (process.state() == QProcess::NotRunning) {
            result.finished = process.exitStatus() == QProcess::NormalExit;
            result.exitCode = process.exitCode();
            break;
        }
        if (stop && stop()) {
            result.stopped = true;
        } else if (std::chrono::steady_clock::now() - begin >= std::chrono::milliseconds(ms)) {
            result.timedOut = true;
        } else {
            continue;
        }
        process.kill();
        process.waitForFinished(5000);
        break;
    }
    if (outcome)
        *outcome = result;
    return result.finished;
}

} // namespace platform
