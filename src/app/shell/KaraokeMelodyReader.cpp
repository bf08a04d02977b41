/*
 * Turns the melody track of a MIDI file into the reference data of a karaoke workspace. Read picks
 * the track, ReadNoteTable pairs its note events into a table of rests and notes in seconds, and
 * BuildModelRegion samples that table into the frames of the model file. The same table then fills
 * two scores, one with the exact times and one snapped to the frame grid. CheckTiming has to
 * accept the file before Read, because the tick-to-time conversion needs positive tempi and ticks
 * per quarter. All results live in the workspace, and nothing is kept between calls.
 */
#include "app/shell/KaraokeMelodyReader.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <memory>
#include <vector>

#include "app/Workspace.h"
#include "karaoke/ExpressionScore.h"
#include "karaoke/KaraokeScore.h"
#include "platform/MessageSink.h"
#include "platform/ProgressSink.h"
#include "score/MidiFile.h"
#include "score/MidiNotes.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsGeneric.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

namespace {

constexpr float kSilencePitch = 2.4306796f; // -9000 cents from 440 Hz

// A new SMS file of one generic holding one track of period T with the region.
void NewModelFile(CWorkspace& ws, double T, std::unique_ptr<CSmsRegion> region)
{
    // The file is assembled under local ownership and moved into slot 3 as the last step, so the
    // workspace keeps its former model until the new one is complete.
    auto file = std::make_unique<CSmsFile>();
    CSmsGeneric* generic = file->AddNewGeneric(-1);
    generic->SetLayoutCode(1);
    CSmsTrack* track = generic->AddNewTrack(-1);
    track->SetFramePeriod(T);
    // Must come before the move below, which leaves the pointer null. Region hop and track period
    // get the same T.
    region->SetHop(T);
    track->AddRegion(std::move(region), -1);
    ws.KaraokeFiles[3] = std::move(file);
}

// The note table of the melody track: a rest before each note, the note that reaches past D cut
// there (or a rest when it starts at or after D) and the reading ended.
std::unique_ptr<CKaraokeScore> ReadNoteTable(const CMidiFile& midi, int track, float D)
{
    // A file without tracks has an empty melody.
    const CMidiFile::Track empty;
    // MelodyTrack answers 0 even for a file without tracks, so the index is checked here before
    // the track is read.
    const CMidiFile::Track& events = track < midi.GetTrackCount() ? *midi.GetTrack(track) : empty;
    const int n = events.GetCount();
    const CMidiTempoMap milliseconds = midi.GetTempoMap(CMidiTempoMap::kMilliseconds);
    // Per note-on: the event that ends its note.
    std::vector<int> ends(static_cast<std::size_t>(n), -1);
    const std::vector<midinotes::Note> notes = midinotes::PairNotes(events);
    for (const midinotes::Note& note : notes)
        ends[static_cast<std::size_t>(note.on)] = note.end;
    // Every note-on adds two entries and a final rest follows: no entry is refused.
    auto table = std::make_unique<CKaraokeScore>(2 * static_cast<int>(notes.size()) + 2);
    bool full = false;
    for (int i = 0; i < n; ++i) {
        const CMidiEvent& event = *events.ElementAt(i);
        bool stop = false;
        // Only events that open a paired note have an end; the others stay at -1 and add nothing
        // to the table.
        if (const int end = ends[static_cast<std::size_t>(i)]; end >= 0) {
            const int key = event.GetByte(1);
            const double begin = milliseconds.Time(event.GetTick());
            const double duration = milliseconds.Time(events.ElementAt(end)->GetTick()) - begin;
            table->AddSilence(table->GetNoteCount());
            // Key 69 is the A at 440 Hz and gives 0 cents; key 60 gives -900.
            const int cents = (key - 69) * 100;
            // The tempo map gives milliseconds while D is in seconds. With D = 10, a note from 9.5
            // s lasting 1 s is stored with a duration of 0.5 s.
            if ((begin + duration) * 0.001 <= D) {
                table->AddNote(table->GetNoteCount(), cents, -15.0f, static_cast<float>(begin * 0.001),
                               static_cast<float>(duration * 0.001));
            } else {
                if (begin * 0.001 < D)
                    table->AddNote(table->GetNoteCount(), cents, -15.0f, static_cast<float>(begin * 0.001),
                                   static_cast<float>(D - begin * 0.001));
                else
                    table->AddSilence(table->GetNoteCount());
                stop = true;
            }
        }
        if (!full && table->GetNoteCount() >= table->GetCapacity()) {
            full = true;
            platform::messages().show("too much notes in the midi file, increase the pKaraokeScore nMaxNotes");
        }
        if (stop)
            break;
    }
    // The rests were added without times, so this runs once all notes are in place and receives D
    // as the end of the melody.
    table->CloseSilences(D);
    return table;
}

// The model track of the table: one frame per grid position with the pitch in cents and the level;
// a repeated note starts with one frame without pitch. An entry ends at the first frame of any
// later entry, so overlapping notes (a note-off after the next note-on) keep the frame times rising
// and the track holds at most one frame per grid position up to D.
std::unique_ptr<CSmsRegion> BuildModelRegion(const CKaraokeScore& table, double T, platform::ProgressSink& progress)
{
    const int count = table.GetNoteCount();
    // Holds the earliest begin frame among entry k and all after it, filled from the back; the
    // extra INT_MAX slot leaves the last entry unclipped. With begin frames 0, 10 and 8, entry 0
    // ends at 8 at the latest and entry 1 gets no frame.
    std::vector<int> nextBegin(static_cast<std::size_t>(count) + 1, INT_MAX);
    for (int k = count - 1; k >= 0; --k)
        nextBegin[static_cast<std::size_t>(k)] =
            std::min(nextBegin[static_cast<std::size_t>(k) + 1], table.Note(k).GetBeginFrame(T));
    auto region = std::make_unique<CSmsRegion>();
    float previous = -FLT_MAX;
    int lastEnd = 0;
    for (int k = 0; k < count; ++k) {
        progress.step(static_cast<float>(k), "Generating Model Track", 0.0f);
        const CKaraokeScoreNote& note = table.Note(k);
        // The factor is 1200 / ln 2, so 880 Hz gives 1200 cents. A frequency of 0 means no pitch
        // and must not reach the logarithm.
        const float cents = note.frequency > 0.0f
                                ? static_cast<float>(1731.2340490668694 * std::log(note.frequency / 440.0))
                                : -FLT_MAX;
        const int first = note.GetBeginFrame(T);
        const int end = std::min(note.GetEndFrame(T), nextBegin[static_cast<std::size_t>(k) + 1]);
        for (int f = first; f < end; ++f) {
            auto frame = std::make_unique<CSmsFrame>();
            frame->SetTime(f * T);
            SmsFrameAllocRequest request;
            request.mask = CSmsFrame::Pitch | CSmsFrame::Features | CSmsFrame::kSineBits;
            request.sineCount = 1;
            frame->Allocate(request);
            frame->SetFlags(frame->GetFlags() | CSmsFrame::PitchInCents);
            // Without this marker two equal notes in a row would read as one long note. previous
            // changes only when a frame is written, so a rest too short for a frame does not hide
            // the repetition.
            frame->SetStoredPitch(f == first && cents == previous ? -FLT_MAX : cents);
            // Converts decibels to a linear amplitude: the -15 dB given to notes becomes about
            // 0.178.
            if (SmsFrameFeatures* features = frame->GetFeatures())
                features->value[3] = note.energy > -FLT_MAX ? std::pow(10.0f, note.energy / 20.0f) : 0.0f;
            frame->GetFrequencies()[0] = 1.0f;
            frame->GetMagnitudes()[0] = note.energy;
            region->AddFrameLarge(std::move(frame));
            previous = cents;
            lastEnd = f + 1;
        }
    }
    // lastEnd is one past the last frame written, so the duration covers that frame too; without
    // frames it is 0.
    region->SetDuration(lastEnd * T);
    return region;
}

} // namespace

double MidiTicksToMilliseconds(const CMidiFile& midi, int ticks)
{
    // The map is fetched on every call; a loop over many ticks does better to hold one map, as
    // ReadNoteTable does.
    return midi.GetTempoMap(CMidiTempoMap::kMilliseconds).Time(ticks);
}

std::string CKaraokeMelodyReader::CheckTiming(const CMidiFile& midi)
{
    for (const CMidiTempoMap::Segment& segment : midi.GetTempoSegments())
        if (segment.tempo <= 0)
            return "The MIDI file has a tempo of 0: it cannot be read!";
    if (midi.GetTicksPerQuarterNote() <= 0)
        return "The MIDI file has 0 ticks per quarter note: it cannot be read!";
    return "";
}

int CKaraokeMelodyReader::MelodyTrack(const CMidiFile& midi, bool karaoke)
{
    if (midi.GetTrackCount() < 2)
        return 0;
    // With five tracks a karaoke workspace reads track 4 and any other reads track 1.
    return karaoke ? midi.GetTrackCount() - 1 : 1;
}

void CKaraokeMelodyReader::NewEmptyModelFile(CWorkspace& workspace, double T)
{
    NewModelFile(workspace, T, std::make_unique<CSmsRegion>());
}

void CKaraokeMelodyReader::Read(CWorkspace& ws, const CMidiFile& midi, double D, double T,
                                platform::ProgressSink& progress)
{
    const int track = MelodyTrack(midi, ws.WorkspaceType == kKaraokeWorkspace);
    ws.KaraokeReferenceNotes = ReadNoteTable(midi, track, static_cast<float>(D));
    const CKaraokeScore& table = *ws.KaraokeReferenceNotes;
    const int count = table.GetNoteCount();
    // Both passes share one progress range: the model track uses steps 0 to count - 1, the scores
    // count to 2 * count - 1.
    progress.begin("Reading MIDI...", 0.0f, 2.0f * count, 0.0f, "MIDI Events Read", 0);
    NewModelFile(ws, T, BuildModelRegion(table, T, progress));

    for (auto& score : ws.KaraokeScores)
        if (!score)
            score = std::make_unique<CExpressionScore>();
    CExpressionScore& exact = *ws.KaraokeScores[3];
    CExpressionScore& grid = *ws.KaraokeScores[1];
    exact.notes.clear();
    grid.notes.clear();
    if (ws.KaraokeReferenceSound)
        ws.KaraokeScores[0]->SetNoteCount(count);
    // Sized for the case that every entry is kept, so Note(k) stays in range; the surplus is cut
    // off after the loop.
    exact.SetNoteCount(count);
    grid.SetNoteCount(count);
    int k = 0;
    for (int i = 0; i < count; ++i) {
        progress.step(static_cast<float>(count + i), "Creating Regions...", 0.0f);
        const CKaraokeScoreNote& note = table.Note(i);
        // A skipped entry does not advance k, so the kept ones stay packed and sourceIndex counts
        // kept entries, not table rows.
        if (!note.IsNoteLongerThan(T) && !note.IsLongSilence())
            continue;
        for (CExpressionNote* target : {&exact.Note(k), &grid.Note(k)}) {
            target->ClearRegions();
            target->pitch = note.IsSilence() ? kSilencePitch : note.frequency;
            target->energy = note.energy;
            target->sourceIndex = k;
            target->type = note.IsSilence() ? "Silence" : "note";
        }
        exact.Note(k).begin = note.begin;
        exact.Note(k).duration = note.duration;
        grid.Note(k).SetBeginOnGrid(note.begin, T);
        grid.Note(k).SetDurationOnGrid(note.duration, T);
        ++k;
    }
    exact.SetNoteCount(k);
    grid.SetNoteCount(k);
    // Runs after the trim, so that only kept entries are joined; skipped entries would otherwise
    // leave holes between their neighbours.
    grid.CloseGaps(T);
    progress.end();
}
