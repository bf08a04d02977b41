// The karaoke reference melody ("Open Score..." with a MIDI file): the file's bytes read, checked
// and turned into the note table, the model track and the reference scores of a karaoke workspace
// holding a 12 s recording, then the expression regions built on the grid score.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "app/Workspace.h"
#include "app/shell/KaraokeMelodyReader.h"
#include "karaoke/ExpressionScore.h"
#include "karaoke/KaraokeScore.h"
#include "platform/ProgressSink.h"
#include "score/MidiFile.h"
#include "smsmodel/SmsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::Setup();
    CMidiFile midi;
    if (midi.Read(fuzzsupport::InputFile(data, size, ".mid").c_str()) != 1)
        return 0;
    if (!CKaraokeMelodyReader::CheckTiming(midi).empty())
        return 0;
    CWorkspace ws;
    ws.WorkspaceType = kKaraokeWorkspace;
    const double T = 1.0 / 43.06;
    CKaraokeMelodyReader::Read(ws, midi, /*D=*/12.0, T, platform::progress());
    if (ws.KaraokeFiles[3])
        if (const CSmsTrack* track = fuzzsupport::FirstTrack(*ws.KaraokeFiles[3]))
            fuzzsupport::ExerciseTrack(*track);
    ws.KaraokeScores[1]->BuildExpressionRegions(T);
    return 0;
}
