// A MIDI record score streamed through a score bound to a MIDI-driven model builds the same model, to the
// last bit, as the golden dump of that build: every unit, note item, model-note item, vibrato item,
// performed note and control-envelope point. The song has legato runs, rests, notes that begin together
// (the later one retracts the earlier), vibratos that continue across notes and transitions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/Envelope.h"
#include "score/NoteTransition.h"
#include "score/NoteVibrato.h"
#include "score/Score.h"
#include "score/ScoreFile.h"
#include "score/ScoreLog.h"
#include "score/ScoreNote.h"
#include "singing/NoteItem.h"
#include "singing/PerformanceModel.h"
#include "singing/PerformedNote.h"
#include "singing/PhonemeUnitEvent.h"
#include "singing/VibratoEvent.h"
#include "support/Peers.h"
#include "support/TempDir.h"

#include "DemoSinger.h"

namespace {

// Seventeen significant digits are enough to bring any finite double back exactly, so two equal
// texts mean equal values. Float values widen to double without loss. The longest such number,
// with sign and exponent, fits well within the 40 characters.
std::string Exact(double v)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// Every value the build leaves in the model, at full precision.
std::string DumpModel(CPerformanceModel& model)
{
    // The order and spacing of the fields are part of the golden file, so changing either here
    // means writing that file again.
    std::string out;
    out += "units\n";
    for (CTimedEvent* e = model.GetPhonemeUnitTrack().GetHead(); e; e = e->GetNext()) {
        const auto* u = static_cast<const CPhonemeUnitEvent*>(e);
        out += Exact(e->GetBegin()) + " " + Exact(e->GetDuration()) + " " + std::to_string(u->GetFromUnit()) + " " +
               std::to_string(u->GetToUnit()) + " " + Exact(u->GetOnsetPosition()) + " " +
               std::to_string(u->GetExtraValue()) + " " + std::to_string(u->GetTransitionFlag()) + "\n";
    }
    // The three tracks share one loop. The begin and duration are written for each event, and the
    // casts add the fields of a note item or a vibrato item where the event is one.
    for (CEventTrack* track : {&model.GetNoteTrack(), &model.GetModelNoteTrack(), &model.GetVibratoTrack()}) {
        out += "track\n";
        for (CTimedEvent* e = track->GetHead(); e; e = e->GetNext()) {
            out += Exact(e->GetBegin()) + " " + Exact(e->GetDuration());
            // A missing name is written as empty quotes, because appending a null pointer to a
            // string is undefined.
            if (const auto* n = dynamic_cast<const CNoteItem*>(e))
                out += " " + std::to_string(n->GetTemplateKind()) + " '" +
                       (n->GetTemplateName() ? n->GetTemplateName() : "") + "' " + std::to_string(n->GetVariant()) +
                       " " + Exact(n->GetValueA()) + " " + Exact(n->GetValueB());
            if (const auto* v = dynamic_cast<const CVibratoEvent*>(e))
                out += " " + std::to_string(v->GetVibratoKind()) + " '" + (v->GetName() ? v->GetName() : "") + "' " +
                       std::to_string(v->GetVariant());
            out += "\n";
        }
    }
    out += "performed\n";
    for (const auto& p : model.GetPerformedNotes())
        out += Exact(p->GetBegin()) + " " + Exact(p->GetEnd()) + " " + Exact(p->GetVowelPart()) + " " +
               Exact(p->GetVowelStationary()) + " " + Exact(p->GetReleasePosition()) + " " +
               Exact(p->GetTransitionDuration()) + " " + Exact(p->GetSustain()) + " " +
               Exact(p->GetVibratoExtent()) + " " + Exact(p->GetVibratoRemainder()) + " " + Exact(p->GetPitch()) +
               " " + std::to_string(p->GetIndex()) + " " + p->GetName() + " " +
               std::to_string(p->GetTransitionType()) + " " + std::to_string(p->HasVibrato() ? 1 : 0) + "\n";
    for (int type = 0; type < CPerformanceModel::kControlCount; ++type) {
        const CEnvelope* envelope = model.GetControl(type);
        out += std::string("envelope ") + CPerformanceModel::ControlTypeName(type) + "\n";
        for (int i = 0; i < envelope->GetPointCount(); ++i)
            out += Exact(envelope->GetPoints()[i].x) + " " + Exact(envelope->GetPoints()[i].y) + "\n";
    }
    return out;
}

} // namespace

// Adds nothing to the demo singer fixture; it only gives the suite its own name.
class StreamedMidiBuild : public singingtest::DemoSinger {};

TEST_F(StreamedMidiBuild, TheBuiltModelMatchesTheGoldenDump)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("song.mid");
    {
        static const char* const kLyrics[] = {"m a", "l a", "n a", "a", "s a", "t a"};
        CScore written;
        written.SetTempo(1.0);
        std::vector<std::unique_ptr<CScoreNote>> notes;
        double t = 0.5;
        // Notes come in groups of five: four of 0.8 s and one of 0.6 s followed by 0.4 s of rest,
        // 4.2 s in all. The lyrics repeat every six notes, so the syllables fall on different
        // places in the groups.
        for (int n = 0; n < 60; ++n) {
            const double length = n % 5 == 4 ? 0.6 : 0.8;
            auto note = std::make_unique<CScoreNote>(t, nullptr);
            note->SetDuration(length);
            // Steps of 5 modulo 12 reach all twelve semitones from 55 to 66: 55, 60, 65, 58 and so
            // on, with leaps both up and down.
            note->SetNoteNumber(static_cast<unsigned char>(55 + (n * 5) % 12));
            note->SetLyrics(kLyrics[n % 6]);
            // Vibrato falls on notes 1, 5, 9 and so on, with the second parameter alternating
            // between 0 and 40. Transitions fall on every third note, so some notes, such as 5,
            // have both.
            if (n % 4 == 1) {
                note->GetVibrato()->SetType(1);
                note->GetVibrato()->SetSecondParameter(n % 8 == 1 ? 0 : 40);
            }
            if (n % 3 == 2) {
                note->GetTransition()->SetType(1);
                note->GetTransition()->SetDuration(0.1);
            }
            written.InsertNote(note.get());
            // Moving the owning pointer does not move the note, so the address given to the score
            // stays valid while the vector holds it.
            notes.push_back(std::move(note));
            // Every eleventh note is sung again from the same begin: the later one replaces it.
            if (n % 11 == 7) {
                // This happens for n = 7, 18, 29, 40 and 51, which makes 65 notes on 60 different
                // begins. At n = 7 a 0.8 s note on 66 with "l a" is followed by a 0.6 s note on 60
                // with "a". The time does not advance between the two.
                auto again = std::make_unique<CScoreNote>(t, nullptr);
                again->SetDuration(length * 0.75);
                again->SetNoteNumber(static_cast<unsigned char>(60 + n % 7));
                again->SetLyrics(kLyrics[(n + 2) % 6]);
                written.InsertNote(again.get());
                notes.push_back(std::move(again));
            }
            t += length + (n % 5 == 4 ? 0.4 : 0.0);
        }
        CScoreFile file;
        scorelog::Capture log;
        ASSERT_EQ(file.WriteMidiRecordScore(written, path.c_str()), CScoreFile::kWritten);
    }
    CPerformanceModel model(1);
    // The dictionary, the singer and the seed must be set before loading, because the bound score
    // passes notes to the model while the file is read. The fixed seed keeps the random values the
    // same from run to run.
    model.dictionary = db_->GetDictionary();
    model.singerDB = db_.get();
    model.SeedRandom(5);
    CScoreFile file;
    CScore score(&model);
    scorelog::Capture log;
    ASSERT_EQ(file.LoadScore(score, path.c_str()), 1);
    // The null note closes the score, so the build is finished before the model is checked and
    // dumped.
    score.InsertNote(nullptr);
    EXPECT_EQ(singingtest::Messages(), std::vector<std::string>{});
    // Five of the 65 notes are retracted, so about 60 should remain. This lower bound catches a
    // build that dropped many notes, even while the golden file is being rewritten.
    EXPECT_GE(model.GetPerformedNoteCount(), 55);

    const std::string dump = DumpModel(model);
    const std::filesystem::path golden = testsupport::sourceDir() / "tests/singing/fixtures/streamed-midi-build.txt";
    // With the variable set, the golden file is replaced first and the comparison below reads back
    // what was just written. Only a run without it checks the build against the earlier result.
    if (std::getenv("LUMEROS_WRITE_GOLDEN"))
        testsupport::writeFileBytes(golden, dump);
    EXPECT_EQ(dump, testsupport::readFileBytes(golden));
}
