// MIDI scores: note records and control messages into a bound score, the plain note reader, and
// both writers over what was read.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/WholeFile.h"
#include "score/ScoreFile.h"
#include "score/ScoreLog.h"

namespace {

struct AcceptingModel : CPerformanceModelBase {
    int BuildNote(CScoreNote*, int) override { return 1; }
    int ProcessEvent(CScoreEvent*) override { return 1; }
};

const std::string& Setup()
{
    static const std::string path = "/tmp/lumeros-fuzz-" + std::to_string(getpid()) + "-score.mid";
    scorelog::SetSink([](scorelog::Stream, const std::string&) {});
    std::freopen("/dev/null", "r", stdin); // the record writer's listing never waits for a key
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string& path = Setup();
    if (!wholefile::Write(path.c_str(), std::string(reinterpret_cast<const char*>(data), size)))
        return 0;
    AcceptingModel model;
    CScoreFile file;
    CScore bound(&model);
    if (file.LoadScore(bound, path.c_str())) {
        bound.InsertNote(nullptr);
        file.WriteMidiRecordScore(bound, (path + ".records").c_str());
    }
    CScore plain;
    if (file.ReadPlainMidi(plain, path.c_str()))
        file.WriteMidiScore(plain, (path + ".plain").c_str());
    return 0;
}
