// Material and clocks the speed-goal benchmarks share: espeak-ng speech made 44.1 kHz by sox (or a
// recording named in the environment, so a run can use material the code was not tuned on), a
// program runner without a shell, and the process's CPU clock.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

extern "C" char** environ;

namespace benchmaterial {

// Runs a program found on the PATH with its arguments (no shell, output discarded) and waits: true
// when it exits 0.
inline bool RunProgram(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return !failed && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// CPU seconds of all this process's threads so far.
inline double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

inline std::filesystem::path Folder()
{
    static const std::filesystem::path folder = [] {
        auto p = std::filesystem::temp_directory_path() / "lumeros_speech_material";
        std::filesystem::create_directories(p);
        return p;
    }();
    return folder;
}

// The file the environment variable names, else espeak-ng reading the text in each voice given (one
// pass per voice, joined), made 44.1 kHz and exactly `seconds` long by sox; empty when a peer is
// missing.
inline std::string Speech(const char* variable, const std::string& name, const std::string& text,
                          const std::vector<std::string>& voices, int seconds)
{
    if (const char* given = std::getenv(variable); given && *given)
        return given;
    const std::string file = (Folder() / (name + ".wav")).string();
    if (std::filesystem::exists(file))
        return file;
    std::vector<std::string> sox = {"sox"};
    for (size_t v = 0; v < voices.size(); ++v) {
        const std::string raw = (Folder() / (name + "_" + std::to_string(v) + ".wav")).string();
        if (!RunProgram({"espeak-ng", "-v", voices[v], "-w", raw, text}))
            return {};
        sox.push_back(raw);
    }
    const std::string length = std::to_string(seconds);
    for (const char* a : {"-r", "44100", "-b", "16"})
        sox.push_back(a);
    for (const std::string& a : {file, std::string("pad"), std::string("0"), length, std::string("trim"),
                                 std::string("0"), length})
        sox.push_back(a);
    return RunProgram(sox) ? file : std::string();
}

inline const std::string& SpeechText()
{
    static const std::string text = [] {
        std::string t;
        for (int i = 0; i < 10; ++i)
            t += "A heron stood among the reeds by the grey river while a bell rang beyond the hills, and an old "
                 "woman at her window hummed the tune her mother taught her many years before. ";
        return t;
    }();
    return text;
}

// A minute of speech (LUMEROS_BENCH_SPEECH names another).
inline std::string SixtySecondSpeech()
{
    return Speech("LUMEROS_BENCH_SPEECH", "speech60", SpeechText(), {"en"}, 60);
}

// Three minutes of voice in three voices (LUMEROS_BENCH_VOICE names another).
inline std::string ThreeMinuteVoice()
{
    return Speech("LUMEROS_BENCH_VOICE", "voice180", SpeechText(), {"en", "en-us+m3", "en+f3"}, 180);
}

} // namespace benchmaterial
