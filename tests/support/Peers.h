// Real peer programs (sox, python3 with numpy, ...) that tests compare against.
// Without the peer a test is skipped, except under CI (CI=true), where it fails.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace testsupport {

// True when the program is on the PATH (or is an absolute path that exists).
bool havePeer(const std::string& program);

struct PeerResult {
    int exitCode = -1;
    std::string out;  // standard output
};

// Runs argv without a shell, feeding `input` to its standard input.
PeerResult runPeer(const std::vector<std::string>& argv, const std::string& input = {});

// A python3 that imports the module: /usr/bin/python3 when it does, else python3 on the PATH; empty
// when neither does.
std::string pythonWithModule(const std::string& module);
// pythonWithModule("numpy").
std::string pythonWithNumpy();

bool underCI();

// Runs a Python script with numpy (see pythonWithNumpy) on `input` and reads its standard output as
// whitespace-separated numbers; empty when the script fails.
std::vector<double> runNumpy(const std::string& script, const std::string& input = {});

// The numbers as text, one per line, with enough digits to read back exactly.
std::string formatNumbers(const std::vector<double>& values);

// Praat's median pitch (Hz; To Pitch 0, 75, 600) of a WAVE file between t0 and t1 seconds; 0 when Praat
// finds none or fails. The script goes into scratchFolder.
double praatMedianPitch(const std::string& wav, double t0, double t1, const std::string& scratchFolder);

}  // namespace testsupport

// Skips the test when the peer is missing, fails it under CI.
#define REQUIRE_PEER(program)                                                     \
    do {                                                                          \
        if (!testsupport::havePeer(program)) {                                    \
            if (testsupport::underCI())                                           \
                FAIL() << "peer program missing under CI: " << (program);         \
            else                                                                  \
                GTEST_SKIP() << "peer program missing: " << (program);            \
        }                                                                         \
    } while (0)

// Skips the test when no python3 imports the module, fails it under CI.
#define REQUIRE_PYTHON_MODULE(module)                                             \
    do {                                                                          \
        if (testsupport::pythonWithModule(module).empty()) {                      \
            if (testsupport::underCI())                                           \
                FAIL() << "python3 with " << (module) << " missing under CI";     \
            else                                                                  \
                GTEST_SKIP() << "python3 with " << (module) << " missing";        \
        }                                                                         \
    } while (0)

#define REQUIRE_NUMPY() REQUIRE_PYTHON_MODULE("numpy")
