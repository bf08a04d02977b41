// MIDI scores: note records and control messages into a bound score, the plain note reader, and
// both writers over what was read. What a writer saves must read back, and from the second save on
// the bytes stay the same.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "core/WholeFile.h"
#include "score/ScoreFile.h"

namespace {

struct AcceptingModel : CPerformanceModelBase {
    int BuildNote(CScoreNote*, int) override { return 1; }
    int ProcessEvent(CScoreEvent*) override { return 1; }
};

using Writer = int (CScoreFile::*)(CScore&, const char*);
using Reader = int (CScoreFile::*)(CScore&, const char*);

// Writes the score and reads the file back into a new score; the bytes written, or empty when the
// writer refused the score. A written file that does not read back stops the run.
std::string SaveAndLoad(CScoreFile& file, CScore& score, Writer write, Reader read, const char* extension,
                        std::unique_ptr<CScore>* back)
{
    const std::string& path = fuzzsupport::ScratchFile(extension);
    if ((file.*write)(score, path.c_str()) == CScoreFile::kNotWritten)
        return std::string();
    std::string bytes;
    wholefile::Read(path.c_str(), &bytes);
    *back = std::make_unique<CScore>();
    if (!(file.*read)(**back, path.c_str()))
        std::abort(); // the writer saved a file its reader refuses
    return bytes;
}

// Saves, loads, saves and loads again: the second and third saves must be the same bytes.
void CheckRoundTrip(CScoreFile& file, CScore& score, Writer write, Reader read, const char* extension)
{
    std::unique_ptr<CScore> first;
    std::unique_ptr<CScore> second;
    std::unique_ptr<CScore> third;
    if (SaveAndLoad(file, score, write, read, extension, &first).empty())
        return;
    const std::string written = SaveAndLoad(file, *first, write, read, extension, &second);
    if (written.empty() || SaveAndLoad(file, *second, write, read, extension, &third) != written)
        std::abort();
}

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
        CheckRoundTrip(file, bound, &CScoreFile::WriteMidiRecordScore, &CScoreFile::ReadMidiScore, ".records.mid");
    }
    CScore plain;
    if (file.ReadPlainMidi(plain, path.c_str()))
        CheckRoundTrip(file, plain, &CScoreFile::WriteMidiScore, &CScoreFile::ReadPlainMidi, ".plain.mid");
    return 0;
}
