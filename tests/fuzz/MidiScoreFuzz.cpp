// MIDI scores: note records and control messages into a bound score, the plain note reader, and
// both writers over what was read.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "score/ScoreFile.h"

namespace {

struct AcceptingModel : CPerformanceModelBase {
    int BuildNote(CScoreNote*, int) override { return 1; }
    int ProcessEvent(CScoreEvent*) override { return 1; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Setup();
    const std::string& path = fuzzsupport::InputFile(data, size, ".mid");
    AcceptingModel model;
    CScoreFile file;
    CScore bound(&model);
    if (file.LoadScore(bound, path.c_str())) {
        bound.InsertNote(nullptr);
        file.WriteMidiRecordScore(bound, fuzzsupport::ScratchFile(".records.mid").c_str());
    }
    CScore plain;
    if (file.ReadPlainMidi(plain, path.c_str()))
        file.WriteMidiScore(plain, fuzzsupport::ScratchFile(".plain.mid").c_str());
    return 0;
}
