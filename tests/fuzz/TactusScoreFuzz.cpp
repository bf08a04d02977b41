// Text scores: the parser over the bytes, then the score built from them through a file; a score
// that reads must write a file that reads back, and from the second save on the text stays the same.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "core/WholeFile.h"
#include "score/ScoreFile.h"
#include "score/TactusReader.h"

namespace {

// Writes the score and reads the file back into a new score; the text written, or empty when the
// writer refused the score. A written file that does not read back stops the run.
std::string SaveAndLoad(CScoreFile& file, const CScore& score, const char* extension, std::unique_ptr<CScore>* back)
{
    const std::string& path = fuzzsupport::ScratchFile(extension);
    if (file.WriteTactusScore(score, path.c_str()) != CScoreFile::kWritten)
        return std::string();
    std::string text;
    wholefile::Read(path.c_str(), &text);
    *back = std::make_unique<CScore>();
    if (!file.ReadTactusScore(**back, path.c_str()))
        std::abort(); // the writer saved a file its reader refuses
    return text;
}

} // namespace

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
    if (!file.ReadTactusScore(score, fuzzsupport::InputFile(data, size, ".sco").c_str()))
        return 0;
    std::unique_ptr<CScore> first;
    std::unique_ptr<CScore> second;
    std::unique_ptr<CScore> third;
    if (SaveAndLoad(file, score, ".1.sco", &first).empty())
        return 0;
    const std::string written = SaveAndLoad(file, *first, ".2.sco", &second);
    if (written.empty() || SaveAndLoad(file, *second, ".3.sco", &third) != written)
        std::abort(); // a score read from a written file must save the same text again
    return 0;
}
