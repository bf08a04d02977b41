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

// Python with numpy: /usr/bin/python3 when it has numpy, else python3 on the PATH.
std::string pythonWithNumpy();

bool underCI();

// Runs a Python script with numpy (see pythonWithNumpy) on `input` and reads its standard output as
// whitespace-separated numbers; empty when the script fails.
std::vector<double> runNumpy(const std::string& script, const std::string& input = {});

// The numbers as text, one per line, with enough digits to read back exactly.
std::string formatNumbers(const std::vector<double>& values);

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

#define REQUIRE_NUMPY()                                                           \
    do {                                                                          \
        if (testsupport::pythonWithNumpy().empty()) {                             \
            if (testsupport::underCI())                                           \
                FAIL() << "python3 with numpy missing under CI";                  \
            else                                                                  \
                GTEST_SKIP() << "python3 with numpy missing";                     \
        }                                                                         \
    } while (0)
