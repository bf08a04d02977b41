// MIDI scores: note records and control messages into a bound score, the plain note reader, and
// both writers over what was read. What a writer saves must read back as the notes written, field by
// field to what the form holds, and from the second save on the bytes stay the same.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "core/WholeFile.h"
#include "score/ScoreFile.h"
#include "support/ScoreNotes.h"

namespace {

struct AcceptingModel : CPerformanceModelBase {
    int BuildNote(CScoreNote*, int) override { return 1; }
    int ProcessEvent(CScoreEvent*) override { return 1; }
};

using Writer = int (CScoreFile::*)(CScore&, const char*);
using Reader = int (CScoreFile::*)(CScore&, const char*);

constexpr double kTick = 500000e-6 / 480; // the writers' tick in seconds at a loaded score's tempo

// A value as the writers' 7-bit data byte.
int Byte(double value)
{
    return std::isnan(value) ? 0 : static_cast<int>(std::clamp(std::round(value), 0.0, 127.0));
}

bool Near(double a, double b, double tolerance)
{
    return std::fabs(a - b) <= tolerance;
}

// Another note of the same key sounds at some time of the note: the plain form ends a note at the next
// message of its key, so such a note cannot keep its length.
bool SharesItsKey(const std::vector<const CScoreNote*>& notes, size_t i)
{
    const CScoreNote& a = *notes[i];
    for (size_t j = 0; j < notes.size(); ++j) {
        const CScoreNote& b = *notes[j];
        if (j != i && std::min(a.GetNoteNumber(), uint8_t{127}) == std::min(b.GetNoteNumber(), uint8_t{127}) &&
            b.GetBeginTime() < a.GetBeginTime() + a.GetDuration() + 2 * kTick &&
            a.GetBeginTime() < b.GetBeginTime() + b.GetDuration() + 2 * kTick)
            return true;
    }
    return false;
}

// The begin of a note in the writers' ticks.
long long Tick(const CScoreNote& note)
{
    return std::llround(note.GetBeginTime() / kTick);
}

// The readers give a score's notes in time order, notes of one tick in the order they were written.
std::vector<const CScoreNote*> InReadingOrder(std::vector<const CScoreNote*> notes)
{
    std::stable_sort(notes.begin(), notes.end(),
                     [](const CScoreNote* a, const CScoreNote* b) { return Tick(*a) < Tick(*b); });
    return notes;
}

// A score read from a file holds its events in time order.
bool InTimeOrder(const CScore& score)
{
    const auto& events = score.GetEventArray();
    return std::is_sorted(events.begin(), events.end(),
                          [](const CScoreEvent* a, const CScoreEvent* b) { return a->GetTime() < b->GetTime(); });
}

// The notes read back are the notes written, in the order the reader gives them (time order), to what
// the form holds: the key (at most 127), the begin and the length to a tick (at least one tick), the
// lyric and the loudness as a data byte; the note records also keep location, attack, release,
// vibrato, transition and extra code.
bool SameNotes(const CScore& written, const CScore& read, bool records)
{
    const std::vector<const CScoreNote*> a = InReadingOrder(testsupport::ScoreNotes(written));
    const std::vector<const CScoreNote*> b = testsupport::ScoreNotes(read);
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const CScoreNote& w = *a[i];
        const CScoreNote& r = *b[i];
        const char* lyric = w.GetLyrics() ? w.GetLyrics() : "";
        if (r.GetNoteNumber() != std::min(w.GetNoteNumber(), uint8_t{127}) || !r.GetLyrics() ||
            std::strcmp(r.GetLyrics(), lyric) != 0 || !Near(r.GetBeginTime(), w.GetBeginTime(), kTick))
            return false;
        if ((records || !SharesItsKey(a, i)) && !Near(r.GetDuration(), std::max(w.GetDuration(), kTick), kTick * 1.001))
            return false;
        if (!records) {
            if (std::lround(r.GetLoudness() * 127) != std::max(1, Byte(w.GetLoudness() * 127)))
                return false;
            continue;
        }
        const auto boundary = [](const CNoteBoundaryRecord* x, const CNoteBoundaryRecord* y) {
            const int type = Byte(x->GetType());
            if (y->GetType() != type)
                return false;
            // Depth and duration factor survive as their bytes; type 0 takes both as 64.
            const int depth = type ? Byte((x->GetDepth() - 1.0) / 0.03125 + 64) : 64;
            const int factor = type ? Byte(x->GetDuration() / 0.015625 + 64) : 64;
            return Near(y->GetDepth(), (depth - 64) * 0.03125 + 1.0, 1e-6) &&
                   Near(y->GetDuration(), (factor - 64) * 0.015625, 1e-6);
        };
        // Loudness bytes from 120 up all read as loudness 1.0, byte 119.
        const auto loudnessByte = [](double loudness) { return Byte(loudness * 0.5625 / 0.004724409448818898); };
        if (std::min(loudnessByte(w.GetLoudness()), 119) != loudnessByte(r.GetLoudness()) ||
            r.GetLocation() != Byte(w.GetLocation()) || !boundary(w.GetAttack(), r.GetAttack()) ||
            !boundary(w.GetRelease(), r.GetRelease()) || r.GetVibrato()->GetType() != Byte(w.GetVibrato()->GetType()) ||
            r.GetVibrato()->GetFirstParameter() != Byte(w.GetVibrato()->GetFirstParameter()) ||
            r.GetVibrato()->GetSecondParameter() != Byte(w.GetVibrato()->GetSecondParameter()) ||
            r.GetTransition()->GetType() != Byte(w.GetTransition()->GetType()) ||
            r.GetTransition()->GetDuration() != static_cast<float>(Byte(w.GetTransition()->GetDuration())) ||
            r.GetExtraValue()->GetCode() != Byte(w.GetExtraValue()->GetCode()))
            return false;
    }
    return true;
}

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
    if (!InTimeOrder(**back))
        std::abort();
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
    if (!SameNotes(score, *first, write == &CScoreFile::WriteMidiRecordScore))
        std::abort(); // a note came back other than it was written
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
        if (!InTimeOrder(bound))
            std::abort(); // a loaded score out of time order
        bound.InsertNote(nullptr);
        CheckRoundTrip(file, bound, &CScoreFile::WriteMidiRecordScore, &CScoreFile::ReadMidiScore, ".records.mid");
    }
    CScore plain;
    if (file.ReadPlainMidi(plain, path.c_str())) {
        if (!InTimeOrder(plain))
            std::abort();
        CheckRoundTrip(file, plain, &CScoreFile::WriteMidiScore, &CScoreFile::ReadPlainMidi, ".plain.mid");
    }
    return 0;
}
