// Scores built into a performance: the input read as a MIDI score (first byte 'M') or a text score into
// a score bound to a performance model on a small singer database (vowel "a", consonants "m" and "s",
// articulations m-a and s-a), closed, and the tracks dumped; then the first 2 s of the performance are
// sung by the voice synthesizer engine into memory. A MIDI score's notes stream into the MIDI-driven
// model while the file is read, and also go one by one, unbuffered, to a second model's note builder.
// Any input ends with a built model or a failure
// message, and odd performances reach the engine's per-frame code.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "core/SynthesisParams.h"
#include "platform/ProgressSink.h"
#include "score/Score.h"
#include "score/ScoreFile.h"
#include "score/ScoreNote.h"
#include "singerdb/SingerDB.h"
#include "singerdb/SingerDBBuilding.h"
#include "singerdb/TemplateCategory.h"
#include "singerdb/VoiceDB.h"
#include "singing/PerformanceModel.h"
#include "singing/VoiceSynthesizer.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "support/SmallTrack.h"
#include "support/TinySingerDB.h"
#include "synthesis/SmsSynthesizer.h"
#include "synthesis/SynthesisParamIds.h"

namespace {

// An articulation template of regions of the given durations, keyed at `cents`.
void AddArticulation(CSingerDB& db, const char* begin, const char* end, const std::vector<double>& durations,
                     std::vector<std::unique_ptr<CSmsTrack>>& tracks)
{
    CVoiceDB* voice = db.GetVoiceDB();
    auto* category = dynamic_cast<CTemplateCategory*>(voice->GetKindList(CVoiceDB::kArticulation)->FindChild(begin));
    if (!category) {
        std::unique_ptr<CTemplateCategory> made = CVoiceDB::CreateCategory(CVoiceDB::kArticulation);
        made->SetName(begin);
        category = made.get();
        voice->AddCategory(CVoiceDB::kArticulation, std::move(made));
    }
    tracks.push_back(testsupport::MakeSmallTrack(durations, 512.0 / 44100.0));
    RegionTemplate input;
    input.kind = CVoiceDB::kArticulation;
    input.category = category;
    input.phoneme = db.GetDictionary()->FindUnit(end);
    input.beginPhoneme = db.GetDictionary()->FindUnit(begin);
    input.track = tracks.back().get();
    input.selectedRegion = 1;
    AddRegionToDatabase(&db, input);
}

struct SmallSinger {
    std::vector<std::unique_ptr<CSmsTrack>> tracks;
    std::unique_ptr<CSingerDB> db;
    SmallSinger()
    {
        const std::filesystem::path folder = std::filesystem::path(fuzzsupport::ScratchFile()).parent_path();
        db = testsupport::MakeSingerDB((folder / "singer").string(), "small",
                                       {{"a"}, {"m"}, {"s", 0, 1}, {"Sil", 0, 1}});
        db->SaveFile(0);
        AddArticulation(*db, "m", "a", {0.02, 0.06, 0.1}, tracks);
        AddArticulation(*db, "s", "a", {0.02, 0.08, 0.12}, tracks);
        // The dumps go beside the scratch files.
        std::filesystem::current_path(folder);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Setup();
    static SmallSinger singer;
    const bool midi = size > 0 && data[0] == 'M';
    CPerformanceModel model(midi ? 1 : 0);
    model.dictionary = singer.db->GetDictionary();
    model.singerDB = singer.db.get();
    model.SeedRandom(1);
    CScoreFile file;
    CScore score(&model);
    const std::string path = fuzzsupport::InputFile(data, size, midi ? ".mid" : ".sco");
    file.LoadScore(score, path.c_str());
    score.InsertNote(nullptr);
    model.DumpTracks();
    if (midi) {
        // The reader's own notes, not the phrase's copies, straight to the builder in its milliseconds.
        CScoreFile direct;
        CScore notes;
        direct.LoadScore(notes, path.c_str());
        CPerformanceModel driven(1);
        driven.dictionary = singer.db->GetDictionary();
        driven.singerDB = singer.db.get();
        for (int i = 0; i < notes.GetEventCount(); ++i)
            if (CScoreNote* note = CScoreNote::FromEvent(notes.GetEvent(i))) {
                note->SetBeginTime(note->GetBeginTime() * 1000.0);
                note->SetDuration(note->GetDuration() * 1000.0);
                driven.AddNoteEvent(note);
            }
    }

    static CVoiceSynthesizer engine;
    engine.SetSingerDB(singer.db.get());
    CSynthesisParams params;
    params.SetParameter(SynthesisParam::SynthesisOutput, static_cast<float>(CSmsSynthesizer::kSoundOutput),
                        CEnvelope::kWholeEnvelope);
    // At most 2 s of sound: the engine stops after the frame that sees the stop flag.
    struct StopAfter : platform::SilentProgressSink {
        CVoiceSynthesizer* engine = nullptr;
        void step(float t, const std::string&, float) override
        {
            if (t >= 2.0f)
                engine->stopFlag = 1;
        }
    } progress;
    progress.engine = &engine;
    engine.progress = &progress;
    engine.stopFlag = 0;
    std::unique_ptr<CSound> sound;
    engine.SynthesizeScore(&model, &params, nullptr, &sound, nullptr);
    return 0;
}
