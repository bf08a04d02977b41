// "Open Score..." of the karaoke workspace on a 5-minute MIDI melody (480 ticks per quarter, a
// tempo meta event, 0.5 s notes with 0.1 s rests between them): the file's bytes read, then the
// note table, the model track (one frame per 1/43.06 s) and the reference scores. Goal: under 100 ms.
#include <benchmark/benchmark.h>

#include "app/Workspace.h"
#include "app/shell/KaraokeMelodyReader.h"
#include "karaoke/ExpressionScore.h"
#include "platform/ProgressSink.h"
#include "score/MidiFile.h"

namespace {

constexpr double kSeconds = 300.0;

const std::string& MelodyBytes()
{
    static const std::string bytes = [] {
        CMidiFile midi;
        midi.SetTicksPerQuarterNote(480);
        midi.MakeAbsoluteTicks();
        CMidiFile::Track* track = midi.GetTrack(0);
        CMidiEvent tempo(0xFF, 0x51);
        for (int b : {3, 0x07, 0xA1, 0x20})
            tempo.AppendByte(b);
        track->Append(tempo);
        // 120 beats per minute: 960 ticks a second.
        int key = 60;
        for (double t = 0.0; t + 0.5 <= kSeconds; t += 0.6) {
            track->Append(CMidiEvent(static_cast<int>(t * 960), 0, 0x90, key, 100));
            track->Append(CMidiEvent(static_cast<int>((t + 0.5) * 960), 0, 0x80, key, 0));
            key = 60 + (key - 59) % 12;
        }
        return midi.ToBytes();
    }();
    return bytes;
}

void BM_OpenScoreFiveMinuteMelody(benchmark::State& state)
{
    platform::SilentProgressSink quiet;
    int notes = 0;
    for (auto _ : state) {
        CMidiFile midi;
        midi.ReadBytes(MelodyBytes(), "melody.mid");
        CWorkspace ws;
        ws.WorkspaceType = kKaraokeWorkspace;
        CKaraokeMelodyReader::Read(ws, midi, kSeconds, 1.0 / 43.06, quiet);
        notes = ws.KaraokeScores[1]->GetNoteCount();
        benchmark::DoNotOptimize(notes);
    }
    state.counters["notes"] = notes;
}
BENCHMARK(BM_OpenScoreFiveMinuteMelody)->Unit(benchmark::kMillisecond);

} // namespace
