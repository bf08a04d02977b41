// Text scores: the parser over the bytes, then the score built from them through a file.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "score/ScoreFile.h"
#include "score/TactusReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Setup();
    const std::string text(reinterpret_cast<const char*>(data), size);
    CTactusReader reader;
    reader.ReadText(text);
    reader.SeekTime(0.5);
    while (reader.NextItem()) {
    }
    CScoreFile file;
    CScore score;
    if (file.ReadTactusScore(score, fuzzsupport::InputFile(data, size, ".sco").c_str()))
        file.WriteTactusScore(score, fuzzsupport::ScratchFile(".sco").c_str());
    return 0;
}
