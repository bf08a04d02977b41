// Text scores: the parser over the bytes, then the score built from them through a file.
#include <unistd.h>

#include <cstdint>
#include <string>

#include "core/WholeFile.h"
#include "platform/MessageSink.h"
#include "score/ScoreFile.h"
#include "score/ScoreLog.h"
#include "score/TactusReader.h"

namespace {

struct SilentMessages : platform::MessageSink {
    int show(const std::string&, platform::Buttons, platform::Icon) override { return platform::kAnswerOk; }
};

const std::string& Setup()
{
    static SilentMessages messages;
    static const std::string path = "/tmp/lumeros-fuzz-" + std::to_string(getpid()) + ".sco";
    platform::setMessageSink(&messages);
    scorelog::SetSink([](scorelog::Stream, const std::string&) {});
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string& path = Setup();
    const std::string text(reinterpret_cast<const char*>(data), size);
    CTactusReader reader;
    reader.ReadText(text);
    reader.SeekTime(0.5);
    while (reader.NextItem()) {
    }
    if (wholefile::Write(path.c_str(), text)) {
        CScoreFile file;
        CScore score;
        if (file.ReadTactusScore(score, path.c_str()))
            file.WriteTactusScore(score, (path + ".out").c_str());
    }
    return 0;
}
