// Note building on the demo singer: a text score's notes laid out as phoneme slots, fitted durations,
// note and pitch-model segments, the Cont. Pitch curve, control points and amplitude shaping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/MessageSink.h"
#include "score/Score.h"
#include "score/ScoreFile.h"
#include "score/ScoreNote.h"
#include "singing/NoteItem.h"
#include "singing/PerformanceModel.h"
#include "singing/PhonemeUnitEvent.h"
#include "singing/VibratoEvent.h"
#include "support/TempDir.h"

#include "DemoSinger.h"
#include "InTempFolder.h"
#include "TrackItems.h"

namespace fs = std::filesystem;
using singingtest::ExpectTiles;
using singingtest::Item;
using singingtest::Items;

namespace {

constexpr double kFrame = 512.0 / 44100.0;

// "m a" (C4), "l a" (E4) and, after a rest, "a" (G4); the tempo makes the times whole frames.
const std::string kThreeNotes = "Score_Info{ Tempo: 0.011609977324263039 }\nInstrument_Info { CorvinVoice }\nbegin\n"
                                "t43 CorvinVoice NoteNumber: 60 Duration: t86 Lyrics: \"m a\"\n"
                                "t129 CorvinVoice NoteNumber: 64 Duration: t86 Lyrics: \"l a\"\n"
                                "t258 CorvinVoice NoteNumber: 67 Duration: t86 Lyrics: \"a\"\n"
                                "end\n";

// A text score loaded and closed, its notes in order.
struct LoadedScore {
    CScoreFile file;
    CScore score;
    std::vector<CScoreNote*> notes;
};

std::unique_ptr<LoadedScore> Load(const testsupport::TempDir& dir, const std::string& text)
{
    auto loaded = std::make_unique<LoadedScore>();
    const std::string path = dir.file("score.sco");
    testsupport::writeFileBytes(path, text);
    if (loaded->file.LoadScore(loaded->score, path.c_str()) != 1)
        return nullptr;
    loaded->score.InsertNote(nullptr);
    for (int i = 0; i < loaded->score.GetEventCount(); ++i)
        if (CScoreNote* note = CScoreNote::FromEvent(loaded->score.GetEvent(i)))
            loaded->notes.push_back(note);
    return loaded;
}

struct NoteSpec {
    double begin;
    double duration;
    int number;
    const char* lyric;
};

// Notes linked in order, as a closed score leaves them.
std::vector<std::unique_ptr<CScoreNote>> Chain(const std::vector<NoteSpec>& specs)
{
    std::vector<std::unique_ptr<CScoreNote>> notes;
    for (const NoteSpec& spec : specs) {
        auto note = std::make_unique<CScoreNote>(spec.begin, nullptr);
        note->SetDuration(spec.duration);
        note->SetNoteNumber(static_cast<unsigned char>(spec.number));
        note->SetLyrics(spec.lyric);
        if (!notes.empty()) {
            notes.back()->SetNextNote(note.get());
            note->SetPreviousNote(notes.back().get());
        }
        notes.push_back(std::move(note));
    }
    return notes;
}

double TrackEnd(CEventTrack& track)
{
    return track.GetTail() ? track.GetTail()->GetEnd() : 0.0;
}

} // namespace

class NoteBuilding : public singingtest::DemoSinger {
protected:
    void SetUp() override
    {
        singingtest::DemoSinger::SetUp();
        model_.dictionary = db_->GetDictionary();
        model_.singerDB = db_.get();
        model_.SeedRandom(7);
    }
    float ContPitch(double t) { return model_.GetControl(CPerformanceModel::eContPitch)->GetValue(t / 1000.0); }
    float Control(int type, double t) { return model_.GetControl(type)->GetValue(t / 1000.0); }
    // Builds every note in order; the results.
    std::vector<int> Build(const std::vector<std::unique_ptr<CScoreNote>>& notes)
    {
        std::vector<int> results;
        for (size_t i = 0; i < notes.size(); ++i)
            results.push_back(model_.BuildNote(notes[i].get(), i == 0 ? 1 : 0));
        return results;
    }
    PhonemeSlot Slot(const char* from, const char* to, double length)
    {
        PhonemeSlot slot;
        slot.fromUnit = Unit(from);
        slot.toUnit = Unit(to);
        slot.templateLength = length;
        slot.stationary = slot.fromUnit == slot.toUnit;
        slot.vowel = slot.stationary && (std::string(from) == "a" || std::string(from) == "e");
        return slot;
    }
    CPerformanceModel model_;
};

TEST_F(NoteBuilding, ThreeNoteScoreMatchesTheGoldenDump)
{
    singingtest::InTempFolder folder;
    std::unique_ptr<LoadedScore> loaded = Load(folder.dir(), kThreeNotes);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->notes.size(), 3u);
    const std::vector<CScoreNote*>& notes = loaded->notes;
    for (size_t i = 0; i < notes.size(); ++i)
        EXPECT_EQ(model_.BuildNote(notes[i], i == 0 ? 1 : 0), 1) << i;
    EXPECT_TRUE(singingtest::Messages().empty());
    ASSERT_EQ(model_.DumpTracks(), 1);
    const std::string dump = testsupport::readFileBytes("corvinscore.txt");
    const fs::path golden = testsupport::sourceDir() / "tests/singing/fixtures/note-building.txt";
    if (std::getenv("LUMEROS_WRITE_GOLDEN"))
        testsupport::writeFileBytes(golden, dump);
    EXPECT_EQ(dump, testsupport::readFileBytes(golden));

    // The tracks tile from 0 and all end with the last note, in a silence of at least one frame.
    ExpectTiles(model_.GetPhonemeUnitTrack(), "units");
    ExpectTiles(model_.GetNoteTrack(), "notes");
    ExpectTiles(model_.GetModelNoteTrack(), "model notes");
    ExpectTiles(model_.GetVibratoTrack(), "vibrato");
    const double end = notes[2]->GetBeginTime() + notes[2]->GetDuration();
    for (CEventTrack* track : {&model_.GetPhonemeUnitTrack(), &model_.GetNoteTrack(), &model_.GetModelNoteTrack(),
                               &model_.GetVibratoTrack()})
        EXPECT_NEAR(TrackEnd(*track), end, 1e-9);
    const auto* last = static_cast<CPhonemeUnitEvent*>(model_.GetPhonemeUnitTrack().GetTail());
    EXPECT_EQ(last->GetFromUnit(), Unit("Sil"));
    EXPECT_GE(last->GetDuration(), kFrame - 1e-12);

    // Each vowel begins on its note's time stamp: the consonant before it is sung before the note.
    const std::vector<Item> units = Items(model_.GetPhonemeUnitTrack());
    ASSERT_GE(units.size(), 8u);
    const auto* mA = static_cast<CPhonemeUnitEvent*>(model_.GetPhonemeUnitTrack().GetEventAt(1));
    EXPECT_EQ(mA->GetFromUnit(), Unit("m"));
    EXPECT_NEAR(mA->GetBegin() + mA->GetOnsetPosition() * mA->GetDuration(), notes[0]->GetBeginTime(), 1e-6);
    EXPECT_NEAR(notes[0]->GetConsonantLead(), notes[0]->GetBeginTime() - mA->GetBegin(), 1e-9);

    // Cont. Pitch holds each note's pitch over the middle third of the note, up to one frame before the next
    // note's onset consonants, which are sung at the next pitch.
    for (CScoreNote* note : notes) {
        const double b = note->GetBeginTime(), d = note->GetDuration();
        const CScoreNote* next = note->GetNextNote();
        const double own = next ? next->GetBeginTime() - next->GetConsonantLead() - kFrame : b + d;
        ASSERT_GT(own, b + d / 2.0);
        for (double t = b + d / 3.0; t < std::min(b + 2.0 * d / 3.0, own); t += kFrame)
            ASSERT_NEAR(ContPitch(t), CPerformanceModel::NoteCents(note), 1.0) << t;
        if (next)
            for (double t = own + 2.0 * kFrame; t < next->GetBeginTime(); t += kFrame)
                ASSERT_NEAR(Control(CPerformanceModel::ePitch, t), CPerformanceModel::NoteCents(next), 1e-3) << t;
    }
    // The first note's controls start at its begin minus its consonant lead. "m a" and "l a" follow each
    // other without a rest: the first holds its own pitch to its end.
    const CEnvelope::Point* pitch = model_.GetControl(CPerformanceModel::ePitch)->GetPoints();
    EXPECT_NEAR(pitch[1].x * 1000.0, notes[0]->GetBeginTime() - notes[0]->GetConsonantLead(), 1e-9);
    EXPECT_NEAR(Control(CPerformanceModel::ePitch, notes[1]->GetBeginTime() - 3 * kFrame), -900.0f, 1e-3);
    // Without envelopes Opening is 0.5 and the other timbre controls 0; Cont. Dynamics has a point per frame.
    for (CScoreNote* note : notes) {
        const double middle = note->GetBeginTime() + note->GetDuration() / 2.0;
        EXPECT_NEAR(Control(CPerformanceModel::eOpening, middle), 0.5f, 1e-6);
        for (int type : {CPerformanceModel::eHoarseness, CPerformanceModel::eBreathiness, CPerformanceModel::eNasality,
                         CPerformanceModel::ePhonation, CPerformanceModel::eControl15})
            EXPECT_EQ(Control(type, middle), 0.0f) << type;
        EXPECT_NEAR(Control(CPerformanceModel::eContDynamics, middle), 0.6f, 1e-6);
    }
    const int framesInNotes = static_cast<int>(3 * 86);
    EXPECT_NEAR(model_.GetControl(CPerformanceModel::eContDynamics)->GetPointCount(), framesInNotes + 2, 3);
}

TEST_F(NoteBuilding, JoinedNotesGlideOnlyInsideTheTransition)
{
    // "m a" into "a" a whole tone up with no gap: the notes join and the pitch moves in the transition.
    auto notes = Chain({{0.5, 1.0, 60, "m a"}, {1.5, 1.0, 62, "a"}, {2.5, 1.0, 62, "a"}});
    EXPECT_EQ(Build(notes), (std::vector<int>{1, 1, 1}));
    EXPECT_TRUE(singingtest::Messages().empty());
    EXPECT_EQ(notes[1]->GetCarryOver(), -1.0) << "a same-unit join hands over nothing";
    const Item* transition = nullptr;
    std::vector<Item> model = Items(model_.GetModelNoteTrack());
    for (const Item& item : model)
        if (item.kind == CPerformanceModel::eNoteToNote && item.begin < 1.5 && !transition)
            transition = &item;
    ASSERT_TRUE(transition);
    EXPECT_EQ(transition->name, "legato_long model");
    const double j = transition->begin, z = transition->begin + transition->duration;
    for (double t = 0.5; t < 3.5; t += kFrame) {
        const float value = ContPitch(t);
        ASSERT_TRUE(std::isfinite(value));
        if (t < j - 11 * kFrame) {
            ASSERT_NEAR(value, -900.0f, 1.0) << t;
        } else if (t > z + 6 * kFrame && t < 3.3) {
            ASSERT_NEAR(value, -700.0f, 1.0) << t << " equal pitches stay flat";
        }
    }
    EXPECT_GT(ContPitch((j + z) / 2.0), -900.0f + 1.0f);
}

TEST_F(NoteBuilding, VowelNotesBeforeVoicedConsonantsKeepTheirVowelAndPitch)
{
    // The demo has no articulation from a vowel into m, n or l. A rest of a frame then cut the line, the
    // next note's consonant was sung at its pitch a third of a second early, and at quick tempi the vowel
    // gave its time to that rest: the note was silence and the next note's consonant.
    for (const char* next : {"m a", "n a", "l a"})
        for (int bpm : {80, 120, 160}) {
            SCOPED_TRACE(std::string(next) + " at " + std::to_string(bpm));
            CPerformanceModel model;
            model.dictionary = db_->GetDictionary();
            model.singerDB = db_.get();
            model.SeedRandom(7);
            const double e = 30.0 / bpm; // a quaver
            auto notes = Chain({{0.5, e, 53, "a"}, {0.5 + e, e, 55, next}, {0.5 + 2 * e, 2 * e, 53, "a"}});
            for (size_t i = 0; i < notes.size(); ++i)
                ASSERT_EQ(model.BuildNote(notes[i].get(), i == 0 ? 1 : 0), 1);
            EXPECT_TRUE(singingtest::Messages().empty());
            const int silence = Unit("Sil");
            for (CTimedEvent* item = model.GetPhonemeUnitTrack().GetHead(); item; item = item->GetNext()) {
                const auto* unit = static_cast<CPhonemeUnitEvent*>(item);
                if (unit->GetFromUnit() == silence && unit->GetToUnit() == silence)
                    EXPECT_FALSE(unit->GetBegin() > 0.5 + 1e-9 && unit->GetBegin() < 0.5 + 2 * e - 1e-9)
                        << "silence at " << unit->GetBegin();
            }
            const double middle = 0.5 + e / 2.0;
            const auto* sung = static_cast<CPhonemeUnitEvent*>(model.GetPhonemeUnitTrack().FindEventAt(middle));
            ASSERT_NE(sung, nullptr);
            EXPECT_EQ(sung->GetFromUnit(), Unit("a"));
            EXPECT_EQ(sung->GetToUnit(), Unit("a"));
            const CEnvelope* pitch = model.GetControl(CPerformanceModel::eContPitch);
            EXPECT_NEAR(pitch->GetValue(middle / 1000.0), -1600.0f, 5.0f);
            // The consonant starts at most 60 ms before the next note, and the pitch crosses to it around
            // its time stamp.
            const double onset = 0.5 + e;
            const auto* into = static_cast<CPhonemeUnitEvent*>(model.GetPhonemeUnitTrack().FindEventAt(onset));
            ASSERT_NE(into, nullptr);
            EXPECT_EQ(into->GetToUnit(), Unit("a"));
            EXPECT_GE(into->GetBegin(), onset - CPerformanceModel::kLongestVoicedConsonantLead - kFrame);
            double crossing = 0.0;
            for (double t = 0.5 + e / 2.0; t < onset + 0.1 && crossing == 0.0; t += kFrame / 4.0)
                if (pitch->GetValue(t / 1000.0) >= -1500.0f)
                    crossing = t;
            EXPECT_NEAR(crossing, onset, 0.03);
        }
}

TEST_F(NoteBuilding, FirstNoteConsonantsNeverStartBeforeZero)
{
    // "m a" at 5 frames: the demo's onset is longer than that, so the onset gives way instead of the whole
    // performance moving late. The vowel still begins on the time stamp and the tracks end with the note.
    const double begin = 5 * kFrame;
    auto notes = Chain({{begin, 1.0, 60, "m a"}});
    ASSERT_GT(model_.GetArticulationOnset(Unit("m"), Unit("a"), -900.0f), begin);
    EXPECT_EQ(Build(notes), (std::vector<int>{1}));
    EXPECT_NEAR(notes[0]->GetConsonantLead(), begin, 1e-12);
    const auto* mA = static_cast<CPhonemeUnitEvent*>(model_.GetPhonemeUnitTrack().GetHead());
    ASSERT_EQ(mA->GetFromUnit(), Unit("m"));
    EXPECT_NEAR(mA->GetBegin(), 0.0, 1e-12);
    EXPECT_NEAR(mA->GetBegin() + mA->GetOnsetPosition() * mA->GetDuration(), begin, 1e-6);
    for (CEventTrack* track : {&model_.GetPhonemeUnitTrack(), &model_.GetNoteTrack(), &model_.GetModelNoteTrack(),
                               &model_.GetVibratoTrack()}) {
        ExpectTiles(*track, "track");
        EXPECT_NEAR(TrackEnd(*track), begin + 1.0, 1e-9);
    }
    EXPECT_NEAR(Control(CPerformanceModel::ePitch, kFrame / 2.0), -900.0f, 1e-3);
}

TEST_F(NoteBuilding, EmptyUnknownLongAndUnfittableNotesFailWithTheirMessages)
{
    struct Case {
        const char* lyric;
        double duration;
        double begin;
        int result;
        const char* message;
    };
    const std::string thirty = [] {
        std::string text = "a";
        for (int i = 1; i < 30; ++i)
            text += " m";
        return text;
    }();
    const Case cases[] = {
        {"", 0.5, 0.5, 0, CPerformanceModel::kEmptyLyricText},
        {"m x", 0.5, 0.5, 0, CPerformanceModel::kPhonemesErrorText},
        {"m  a", 0.5, 0.5, 0, CPerformanceModel::kPhonemesErrorText},
        {thirty.c_str(), 0.5, 0.5, 0, CPerformanceModel::kPhonemesErrorText},
        {"m a", -0.5, 0.5, 0, CPerformanceModel::kAdjustErrorText},
        {"m a", 0.5, std::nan(""), 0, CPerformanceModel::kAdjustErrorText},
        {"m a", 0.5, 1e12, 0, CPerformanceModel::kAdjustErrorText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lyric);
        platform::defaultMessageSink().clear();
        CPerformanceModel model;
        model.dictionary = db_->GetDictionary();
        model.singerDB = db_.get();
        auto notes = Chain({{c.begin, c.duration, 60, c.lyric}, {c.begin + 1.0, 0.5, 62, "l a"}});
        EXPECT_EQ(model.BuildNote(notes[0].get(), 1), c.result);
        EXPECT_EQ(singingtest::Messages(), std::vector<std::string>{c.message});
        EXPECT_EQ(model.GetPhonemeUnitTrack().GetCount(), 0);
    }
    // Overlapping notes count as joined (no negative gap); the tracks still tile.
    {
        CPerformanceModel model;
        model.dictionary = db_->GetDictionary();
        model.singerDB = db_.get();
        auto overlapping = Chain({{0.5, 1.0, 60, "m a"}, {1.0, 1.0, 62, "a"}, {1.2, 0.6, 64, "l a"}});
        for (size_t i = 0; i < overlapping.size(); ++i)
            model.BuildNote(overlapping[i].get(), i == 0 ? 1 : 0);
        ExpectTiles(model.GetPhonemeUnitTrack(), "overlapping");
        ExpectTiles(model.GetNoteTrack(), "overlapping");
    }
    // Note numbers far outside 0..127 are clamped; the note is built.
    auto high = Chain({{0.5, 0.8, 250, "m a"}});
    EXPECT_EQ(Build(high), std::vector<int>{1});
    EXPECT_EQ(CPerformanceModel::NoteCents(high[0].get()), (127 - 69) * 100.0f);
}

TEST_F(NoteBuilding, SlotsOfJoinedRestingFirstAndLastNotes)
{
    const double gap = 0.3;
    auto notes = Chain({{0.5, 1.0, 60, "m a"}, {1.5 + gap, 1.0, 62, "l a"}, {2.8 + kFrame / 2, 1.0, 64, "a"}});
    PhonemeSlot slots[CPerformanceModel::kUnitArraySize];
    int i = -1, last = -1, boundary = -1;
    ASSERT_EQ(model_.BuildPhonemeSlots(notes[0].get(), slots, 1, &i, &last, &boundary), 1);
    // m-a, a, then the rest as a silence of the gap and the next note's l-a.
    EXPECT_EQ(i, 0);
    EXPECT_EQ(slots[0].fromUnit, Unit("m"));
    EXPECT_EQ(slots[1].fromUnit, Unit("a"));
    EXPECT_EQ(boundary, 2);
    EXPECT_EQ(slots[2].fromUnit, Unit("Sil"));
    EXPECT_DOUBLE_EQ(slots[2].templateLength, gap);
    EXPECT_EQ(last, 3);
    EXPECT_EQ(slots[3].fromUnit, Unit("l"));

    double tail = 0.0;
    int rest = -1, count = 0;
    PitchModelSegment segments[CPerformanceModel::kSegmentCount];
    ASSERT_EQ(model_.CreateStructPhonemeTrack(notes[0].get(), &tail, &rest, 1, segments, &count), 1);
    EXPECT_EQ(rest, 1);
    EXPECT_NEAR(notes[1]->GetConsonantLead(), tail, 1e-12);
    // Before the rest the next pitch is held from one frame after the note's span until one frame before
    // the next note.
    ASSERT_GT(tail, 0.0);
    ASSERT_EQ(model_.WriteNoteControls(notes[0].get(), tail, rest, 1), 1);
    EXPECT_NEAR(Control(CPerformanceModel::ePitch, notes[1]->GetBeginTime() - kFrame), -700.0f, 1e-3);
    EXPECT_NEAR(Control(CPerformanceModel::ePitch, notes[1]->GetBeginTime() - 3 * kFrame), -700.0f, 1e-3);
    // The first note: a leading silence up to its begin minus its consonant lead, "no_vibrato" up to its begin.
    std::vector<Item> units = Items(model_.GetPhonemeUnitTrack());
    EXPECT_NEAR(units[0].duration, 0.5 - notes[0]->GetConsonantLead(), 1e-12);
    std::vector<Item> vibrato = Items(model_.GetVibratoTrack());
    EXPECT_EQ(vibrato[0].name, "no_vibrato");
    EXPECT_DOUBLE_EQ(vibrato[0].duration, 0.5);
    EXPECT_NEAR(TrackEnd(model_.GetVibratoTrack()), 1.5 + gap, 1e-12);
    // A gap under one frame is absorbed into the note's duration.
    ASSERT_EQ(model_.CreateStructPhonemeTrack(notes[1].get(), &tail, &rest, 0, segments, &count), 1);
    EXPECT_NEAR(notes[1]->GetDuration(), 1.0 + kFrame / 2, 1e-12);
    EXPECT_EQ(rest, 0);
    ASSERT_EQ(model_.CreateStructPhonemeTrack(notes[2].get(), &tail, &rest, 0, segments, &count), 1);
    const auto* end = static_cast<CPhonemeUnitEvent*>(model_.GetPhonemeUnitTrack().GetTail());
    EXPECT_EQ(end->GetFromUnit(), Unit("Sil"));
    EXPECT_NEAR(end->GetDuration(), kFrame, 1e-12);
    EXPECT_NEAR(end->GetEnd(), 3.8 + kFrame / 2, 1e-9);
    ExpectTiles(model_.GetPhonemeUnitTrack(), "units");
}

TEST_F(NoteBuilding, JapaneseSilenceNameGivesTheRestItsUnit)
{
    testsupport::AddUnits(*db_->GetDictionary(), {{"SILENCE", 0, 1}});
    db_->language = CSingerDB::kJapanese;
    CPerformanceModel model;
    model.dictionary = db_->GetDictionary();
    model.singerDB = db_.get();
    auto notes = Chain({{0.5, 1.0, 60, "m a"}, {2.0, 1.0, 62, "a"}});
    PhonemeSlot slots[CPerformanceModel::kUnitArraySize];
    int i = 0, last = 0, boundary = 0;
    ASSERT_EQ(model.BuildPhonemeSlots(notes[0].get(), slots, 1, &i, &last, &boundary), 1);
    EXPECT_EQ(slots[boundary].fromUnit, Unit("SILENCE"));
    EXPECT_EQ(slots[boundary].toUnit, Unit("SILENCE"));
}

TEST_F(NoteBuilding, ContinuedVibratoIsOneItem)
{
    auto notes = Chain({{0.5, 1.0, 60, "m a"}, {1.5, 1.0, 62, "a"}});
    for (auto& note : notes)
        note->GetVibrato()->SetType(1);
    notes[0]->GetVibrato()->SetDelay(0.25f);
    EXPECT_EQ(Build(notes), (std::vector<int>{1, 1}));
    std::vector<Item> vibrato = Items(model_.GetVibratoTrack());
    // no_vibrato to the first begin, the delay, one body over both notes.
    ASSERT_EQ(vibrato.size(), 3u);
    EXPECT_DOUBLE_EQ(vibrato[1].duration, 0.25);
    EXPECT_EQ(vibrato[2].kind, CPerformanceModel::eVibratoBody);
    EXPECT_EQ(vibrato[2].name, "normal");
    EXPECT_NEAR(vibrato[2].duration, 1.75, 1e-12);
}

TEST_F(NoteBuilding, FittingKeepsFittingTemplatesAndFillsTheNote)
{
    const float pitch = -900.0f;
    const double onset = model_.GetArticulationOnset(Unit("l"), Unit("a"), pitch);
    PhonemeSlot slots[CPerformanceModel::kUnitArraySize] = {Slot("m", "a", 0.5), Slot("a", "a", 0.0),
                                                            Slot("Sil", "Sil", kFrame), Slot("l", "a", 0.6)};
    const double carry = 0.2;
    ASSERT_EQ(model_.AdjustDurations(slots, 1.0, 0.0, 0, 2, 3, carry, pitch, nullptr), 1);
    EXPECT_DOUBLE_EQ(slots[0].duration, carry);
    EXPECT_DOUBLE_EQ(slots[2].duration, kFrame);
    EXPECT_DOUBLE_EQ(slots[3].duration, onset);
    EXPECT_NEAR(slots[0].duration + slots[1].duration + slots[2].duration + slots[3].duration, 1.0, 1e-8);
    EXPECT_NEAR(slots[1].duration, 1.0 - carry - kFrame - onset, 1e-12);

    // A rest longer than the next note's onset: the silence takes the gap minus the onset.
    PhonemeSlot rest[CPerformanceModel::kUnitArraySize] = {Slot("a", "a", 0.0), Slot("Sil", "Sil", 0.5),
                                                           Slot("l", "a", 0.6)};
    ASSERT_EQ(model_.AdjustDurations(rest, 0.8, 0.5, 0, 1, 2, 0.0, pitch, nullptr), 1);
    EXPECT_NEAR(rest[1].duration, 0.5 - onset, 1e-12);
    EXPECT_NEAR(rest[0].duration, 0.8, 1e-8);

    // Spare time goes 65 % / 35 % to two vowel slots.
    PhonemeSlot two[CPerformanceModel::kUnitArraySize] = {Slot("a", "a", 0.0), Slot("e", "e", 0.0),
                                                          Slot("Sil", "Sil", kFrame)};
    ASSERT_EQ(model_.AdjustDurations(two, 1.0, 0.0, 0, 2, 2, 0.0, pitch, nullptr), 1);
    EXPECT_NEAR(two[0].duration, 0.65 * (1.0 - kFrame), 1e-12);
    EXPECT_NEAR(two[1].duration, 0.35 * (1.0 - kFrame), 1e-12);

    // A vowel left under 0.1 s dissolves into its neighbour.
    PhonemeSlot shortVowel[CPerformanceModel::kUnitArraySize] = {Slot("m", "a", 0.5), Slot("a", "a", 0.0),
                                                                 Slot("Sil", "Sil", kFrame)};
    ASSERT_EQ(model_.AdjustDurations(shortVowel, 0.3, 0.0, 0, 2, 2, 0.25, pitch, nullptr), 1);
    EXPECT_EQ(shortVowel[1].duration, 0.0);
    EXPECT_NEAR(shortVowel[0].duration + shortVowel[2].duration, 0.3, 1e-8);

    // No vowel and no stationary: nothing to fit.
    PhonemeSlot none[CPerformanceModel::kUnitArraySize] = {Slot("m", "a", 0.5), Slot("l", "a", 0.5)};
    EXPECT_EQ(model_.AdjustDurations(none, 1.0, 0.0, 0, 1, 1, 0.0, pitch, nullptr), 0);
}

TEST_F(NoteBuilding, FittingShortNotesCutsInFramesAboveFloorsAndDropsAsLastResort)
{
    const float pitch = -1900.0f;
    const int s = Unit("s"), a = Unit("a");
    const double tmpl = model_.GetArticulationLength(s, a, pitch);
    // A fricative onset longer than half the note becomes a quarter of it.
    const double onset = model_.GetConsonantOnsetLength(s, a, tmpl, pitch);
    const double available = 1.5 * onset;
    ASSERT_GT(onset, available / 2.0);
    PhonemeSlot slots[CPerformanceModel::kUnitArraySize] = {Slot("a", "a", 0.0), Slot("s", "a", tmpl),
                                                            Slot("a", "a", 0.0), Slot("Sil", "Sil", kFrame)};
    ASSERT_EQ(model_.AdjustDurations(slots, available, 0.0, 0, 3, 3, 0.0, pitch, nullptr), 1);
    EXPECT_NEAR(slots[1].onsetPosition, available * 0.25 / (tmpl - onset + available * 0.25), 1e-6);
    double sum = 0.0;
    for (int j = 0; j <= 3; ++j) {
        sum += slots[j].duration;
        EXPECT_GE(slots[j].duration, 0.0);
    }
    EXPECT_NEAR(sum, available, 1e-8);

    // Far too short: whole slots go from the note's start.
    PhonemeSlot tight[CPerformanceModel::kUnitArraySize] = {Slot("m", "a", 0.5), Slot("s", "a", tmpl),
                                                            Slot("a", "a", 0.0), Slot("Sil", "Sil", kFrame)};
    ASSERT_EQ(model_.AdjustDurations(tight, 0.02, 0.0, 0, 3, 3, 0.3, pitch, nullptr), 1);
    EXPECT_EQ(tight[0].duration, 0.0);
    EXPECT_NEAR(tight[0].duration + tight[1].duration + tight[2].duration + tight[3].duration, 0.02, 1e-8);
}

TEST_F(NoteBuilding, NoteSegmentsOfJoinedAndRestingNotes)
{
    // A joined note that is not the first: "normal" and a note-to-note of G = (g 0.2667 + 1) h.
    auto notes = Chain({{0.5, 1.0, 60, "m a"}, {1.5, 1.0, 62, "a"}, {3.0, 1.0, 64, "l a"}});
    PhonemeSlot slots[CPerformanceModel::kUnitArraySize];
    int i = 0, last = 0, b = 0;
    ASSERT_EQ(model_.BuildPhonemeSlots(notes[0].get(), slots, 0, &i, &last, &b), 1);
    ASSERT_EQ(model_.AdjustDurations(slots, 1.0, 0.0, i, b, last, 0.2, -900.0f, notes[0].get()), 1);
    model_.SeedRandom(11);
    int seed = *model_.GetRandomSeed(2);
    const double expectedG =
        (CPerformanceModel::GaussianDeviate(&seed) * 0.26666666666666666 + 1.0) * 0.10000000149011612;
    NoteSegment segments[CPerformanceModel::kSegmentCount];
    int count = 0;
    ASSERT_EQ(model_.PlanNoteSegments(slots, segments, i, b, last, 0.2, &count, 0, notes[0].get()), 1);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(segments[0].name, "normal");
    EXPECT_EQ(segments[1].kind, CPerformanceModel::eNoteToNote);
    EXPECT_STREQ(segments[1].name, "legato_long");
    EXPECT_DOUBLE_EQ(segments[1].duration, expectedG);
    EXPECT_NEAR(segments[0].duration + segments[1].duration, 1.0, 1e-12);

    // A vowel-ended note before a rest: release of 2 frames, "normal" for the rest, and over the next note's
    // onset an attack (its first slot after the rest, l-a, does not start with silence) and "normal".
    ASSERT_EQ(model_.BuildPhonemeSlots(notes[1].get(), slots, 0, &i, &last, &b), 1);
    ASSERT_EQ(model_.AdjustDurations(slots, 1.0, 0.5, i, b, last, 0.0, -700.0f, notes[1].get()), 1);
    ASSERT_EQ(model_.PlanNoteSegments(slots, segments, i, b, last, 0.0, &count, 0, notes[1].get()), 1);
    ASSERT_EQ(count, 6);
    EXPECT_EQ(segments[0].kind, CPerformanceModel::eNoteAttack);
    EXPECT_EQ(segments[2].kind, CPerformanceModel::eNoteRelease);
    EXPECT_DOUBLE_EQ(segments[2].duration, 2 * kFrame);
    EXPECT_STREQ(segments[3].name, "normal");
    EXPECT_DOUBLE_EQ(segments[3].duration, slots[b].duration);
    EXPECT_EQ(segments[4].kind, CPerformanceModel::eNoteAttack);
    EXPECT_DOUBLE_EQ(segments[4].duration, kFrame) << "a liquid's allowance";
    EXPECT_STREQ(segments[5].name, "normal");
    // Before a rest into a note starting on its vowel there is no onset to attack: whatever is planned there
    // has no length (and is not stored).
    auto vowelNext = Chain({{0.5, 1.0, 60, "m a"}, {2.0, 1.0, 62, "a"}});
    ASSERT_EQ(model_.BuildPhonemeSlots(vowelNext[0].get(), slots, 0, &i, &last, &b), 1);
    ASSERT_EQ(model_.AdjustDurations(slots, 1.0, 0.5, i, b, last, 0.2, -900.0f, vowelNext[0].get()), 1);
    int vowelCount = 0;
    NoteSegment vowelSegments[CPerformanceModel::kSegmentCount];
    ASSERT_EQ(model_.PlanNoteSegments(slots, vowelSegments, i, b, last, 0.2, &vowelCount, 0, vowelNext[0].get()), 1);
    for (int k = 1; k < vowelCount; ++k) {
        if (vowelSegments[k].kind == CPerformanceModel::eNoteAttack) {
            EXPECT_EQ(vowelSegments[k].duration, 0.0) << k;
        }
    }
    double sum = 0.0;
    for (int k = 0; k < count; ++k)
        sum += segments[k].duration;
    EXPECT_NEAR(sum, 1.5, 1e-12);
}

TEST_F(NoteBuilding, PlainNoteCopiesPitchAndMarcatoDipsGlidesOvershootsAndSettles)
{
    // A single note: Cont. Pitch is the Pitch envelope at every frame.
    {
        CPerformanceModel model;
        model.dictionary = db_->GetDictionary();
        model.singerDB = db_.get();
        auto single = Chain({{0.5, 1.0, 60, "m a"}});
        ASSERT_EQ(model.BuildNote(single[0].get(), 1), 1);
        const CEnvelope* pitch = model.GetControl(CPerformanceModel::ePitch);
        const CEnvelope* cont = model.GetControl(CPerformanceModel::eContPitch);
        for (int f = 1; f * kFrame < 1.5; ++f)
            ASSERT_EQ(cont->GetValue(f * kFrame / 1000.0), pitch->GetValue(f * kFrame / 1000.0)) << f;
    }
    // An upward whole tone with the marcato model.
    auto notes = Chain({{0.5, 1.0, 60, "m a"}, {1.5, 1.0, 62, "a"}});
    notes[0]->GetTransition()->SetName("marcato");
    double tail = 0.0;
    int rest = 0, count = 0;
    PitchModelSegment segments[CPerformanceModel::kSegmentCount];
    ASSERT_EQ(model_.CreateStructPhonemeTrack(notes[0].get(), &tail, &rest, 1, segments, &count), 1);
    ASSERT_EQ(model_.WriteNoteControls(notes[0].get(), tail, rest, 1), 1);
    ASSERT_EQ(model_.RenderPitchModel(notes[0].get(), tail, 1, segments, count), 1);
    double j = 0.0;
    const PitchModelSegment* glide = nullptr;
    for (int k = 0; k < count; ++k) {
        if (segments[k].kind == CPerformanceModel::eNoteToNote) {
            glide = &segments[k];
            break;
        }
        j += segments[k].duration;
    }
    ASSERT_TRUE(glide);
    EXPECT_STREQ(glide->name, "marcato model");
    const double a = glide->firstLength, b = glide->secondLength, c = glide->thirdLength;
    const double h0 = j + a, g0 = h0 + (b - c);
    float lowest = 1e9f, highest = -1e9f;
    for (double t = j; t < h0; t += kFrame)
        lowest = std::min(lowest, ContPitch(t));
    EXPECT_LT(lowest, -900.0f - 5.0f) << "the preparation dips below the note";
    EXPECT_GT(lowest, -900.0f - 25.0f);
    // The glide of B - C seconds crosses the middle of the interval between its start H and its end G.
    double crossing = -1.0;
    for (double t = j; t < j + glide->duration && crossing < 0.0; t += kFrame)
        if (ContPitch(t) > -800.0f)
            crossing = t;
    EXPECT_GE(crossing, h0 - 2 * kFrame);
    EXPECT_LE(crossing, g0 + 2 * kFrame);
    for (double t = g0; t < j + glide->duration; t += kFrame)
        highest = std::max(highest, ContPitch(t));
    EXPECT_GT(highest, -700.0f + 5.0f) << "overshoot";
    EXPECT_LT(highest, -700.0f + 40.0f);
    EXPECT_NEAR(ContPitch(j + glide->duration + 8 * kFrame), -700.0f, 1.0f) << "settled";

    // A next note whose attack is "marcato" makes the transition marcato too.
    auto forced = Chain({{0.5, 1.0, 60, "m a"}, {1.5, 1.0, 62, "a"}});
    forced[1]->GetAttack()->SetName("marcato");
    CPerformanceModel other;
    other.dictionary = db_->GetDictionary();
    other.singerDB = db_.get();
    ASSERT_EQ(other.CreateStructPhonemeTrack(forced[0].get(), &tail, &rest, 1, segments, &count), 1);
    bool marcato = false;
    for (int k = 0; k < count; ++k)
        marcato = marcato || std::string(segments[k].name) == "marcato model";
    EXPECT_TRUE(marcato);
}

TEST_F(NoteBuilding, VibratoDepthPointsGiveAPlainRamp)
{
    auto notes = Chain({{0.5, 1.0, 60, "m a"}, {1.5, 1.0, 62, "a"}});
    CEnvelope depth;
    depth.Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, 0.0f, 10.0f, 0.0f,
                    1, 0, 0);
    depth.AddPoint(0.5, 1.0f);
    notes[0]->GetVibrato()->SetDepthEnvelope(&depth);
    EXPECT_EQ(Build(notes), (std::vector<int>{1, 1}));
    for (double t = 0.5; t < 2.4; t += kFrame) {
        ASSERT_GE(ContPitch(t), -900.0f - 1e-3f) << t << " no preparation dip";
        ASSERT_LE(ContPitch(t), -700.0f + 1e-3f) << t << " no overshoot";
    }
}

TEST_F(NoteBuilding, ControlsInMidiModeAndPitchEnvelopeOffsets)
{
    CPerformanceModel midi(1);
    midi.dictionary = db_->GetDictionary();
    midi.singerDB = db_.get();
    auto notes = Chain({{0.5, 1.0, 60, "m a"}});
    notes[0]->GetHoarsenessEnvelope()->Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues,
                                                 CEnvelope::kLinear, 0.0f, 1.0f, 0.0f, 1, 0, 0);
    notes[0]->GetHoarsenessEnvelope()->AddPoint(0.5, 0.7f);
    ASSERT_EQ(midi.BuildNote(notes[0].get(), 1), 1);
    for (int type = 0; type < CPerformanceModel::kControlCount; ++type) {
        const bool written = type == CPerformanceModel::ePitch || type == CPerformanceModel::eContLoudness ||
                             type == CPerformanceModel::eContPitch;
        if (!written) {
            EXPECT_EQ(midi.GetControl(type)->GetPointCount(), 2) << CPerformanceModel::ControlTypeName(type);
        }
    }

    // The note's pitch envelope is an offset linear between its points on top of the pitch model.
    auto bent = Chain({{0.5, 1.0, 60, "m a"}});
    CEnvelope* envelope = bent[0]->GetPitchEnvelope();
    envelope->Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, -1200.0f,
                        1200.0f, 0.0f, 1, 0, 0);
    envelope->AddPoint(0.0, 0.0f);
    envelope->AddPoint(0.5, 100.0f);
    envelope->AddPoint(1.0, 100.0f);
    ASSERT_EQ(model_.BuildNote(bent[0].get(), 1), 1);
    const double b = 0.5 - bent[0]->GetConsonantLead();
    const double s = 1.0 + bent[0]->GetConsonantLead();
    // The offsets step from point to point of Cont. Pitch, which lie on frames while the envelope's points
    // need not: within one frame's rise of the offset.
    const double slope = 100.0 / (s * 0.5);
    for (double fraction : {0.1, 0.25, 0.4}) {
        const double t = std::floor((b + s * fraction) / kFrame) * kFrame;
        EXPECT_NEAR(ContPitch(t), -900.0 + slope * (t - b), std::max(1.0, slope * kFrame)) << fraction;
    }
    EXPECT_NEAR(ContPitch(b + s * 0.75), -800.0f, 0.01f);

    // One Cont. Pitch point alone between two envelope points takes the offset at its time (never NaN).
    CPerformanceModel sparse;
    sparse.AddControlPoint(CPerformanceModel::eContPitch, 0.6, -900.0f);
    auto one = Chain({{0.5, 0.3, 60, "a"}});
    CEnvelope* offsets = one[0]->GetPitchEnvelope();
    offsets->Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, -1200.0f,
                       1200.0f, 0.0f, 1, 0, 0);
    offsets->AddPoint(0.0, 0.0f);
    offsets->AddPoint(1.0, 60.0f);
    ASSERT_EQ(sparse.AddNotePitchEnvelope(one[0].get(), 0.0, 0), 1);
    const float value = sparse.GetControl(CPerformanceModel::eContPitch)->GetValue(0.6 / 1000.0);
    EXPECT_TRUE(std::isfinite(value));
    const double end = 0.5 + 0.3 - kFrame - 0.0001;
    EXPECT_NEAR(value, -900.0 + 60.0 * (0.6 - 0.5) / (end - 0.5), 1e-3);
}

TEST_F(NoteBuilding, AmplitudeShapingIsClippedInDynamicsOnly)
{
    auto notes = Chain({{0.5, 1.0, 60, "m a"}});
    notes[0]->SetLoudness(0.6);
    CEnvelope shaping;
    shaping.Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, -2.0f, 2.0f,
                      0.0f, 1, 0, 0);
    shaping.AddPoint(0.0, -0.8f);
    shaping.AddPoint(0.5, 0.7f);
    shaping.AddPoint(1.0, 0.1f);
    notes[0]->GetAmplitudeShapingEnvelope()->SetEnvelope(&shaping);
    ASSERT_EQ(model_.WriteAmplitudeShaping(notes[0].get(), 0.0, 1), 1);
    EXPECT_NEAR(Control(CPerformanceModel::eDynamics, 0.5), 0.0f, 1e-6);
    EXPECT_NEAR(Control(CPerformanceModel::eDynamics, 1.0), 1.0f, 1e-6);
    EXPECT_NEAR(Control(CPerformanceModel::eContDynamicChanges, 0.5), -0.8f, 1e-6);
    EXPECT_NEAR(Control(CPerformanceModel::eContDynamicChanges, 1.0), 0.7f, 1e-6);
    // One Cont. Dynamics point per frame of the note, clamped to 0..1.
    const CEnvelope* cont = model_.GetControl(CPerformanceModel::eContDynamics);
    const int frames = static_cast<int>((1.5 - 0.0001) / kFrame) - static_cast<int>(0.5 / kFrame);
    EXPECT_EQ(cont->GetPointCount(), frames + 2);

    // Without shaping the frames sample the Dynamics others wrote; a negative loudness stays unchanged.
    CPerformanceModel plain;
    plain.AddControlPoint(CPerformanceModel::eDynamics, 0.0, 0.3f);
    plain.AddControlPoint(CPerformanceModel::eDynamics, 5.0, 0.3f);
    auto bare = Chain({{0.5, 1.0, 60, "a"}});
    bare[0]->SetAmplitudeShapingEnvelope(nullptr);
    ASSERT_EQ(plain.WriteAmplitudeShaping(bare[0].get(), 0.0, 0), 1);
    EXPECT_EQ(plain.GetControl(CPerformanceModel::eContDynamics)->GetPointCount(), frames + 2);
    EXPECT_NEAR(plain.GetControl(CPerformanceModel::eContDynamics)->GetValue(1.0 / 1000.0), 0.3f, 1e-6);
    CPerformanceModel negative;
    notes[0]->SetLoudness(-0.5);
    ASSERT_EQ(negative.WriteAmplitudeShaping(notes[0].get(), 0.0, 0), 1);
    EXPECT_NEAR(negative.GetControl(CPerformanceModel::eDynamics)->GetValue(1.0 / 1000.0), -0.5f, 1e-6);
}

TEST_F(NoteBuilding, DumpsAppendAndAlignmentReappendsTheLastItems)
{
    singingtest::InTempFolder folder;
    auto notes = Chain({{0.5, 1.0, 60, "m a"}});
    ASSERT_EQ(Build(notes), std::vector<int>{1});
    ASSERT_EQ(model_.DumpControlEnvelopes(), 1);
    const std::string once = testsupport::readFileBytes("CorvinScore.txt");
    EXPECT_EQ(once.rfind("Envelope type is ePitch\n", 0), 0u);
    ASSERT_EQ(model_.DumpControlEnvelopes(), 1);
    EXPECT_EQ(testsupport::readFileBytes("CorvinScore.txt"), once + once);

    const std::vector<Item> before = Items(model_.GetNoteTrack());
    ASSERT_EQ(model_.AlignTrackEnds(), 1);
    const std::vector<Item> after = Items(model_.GetNoteTrack());
    ASSERT_EQ(after.size(), before.size());
    EXPECT_DOUBLE_EQ(after.back().duration, before.back().duration);
    EXPECT_EQ(after.back().kind, before.back().kind);
    EXPECT_EQ(after.back().name, "normal") << "the name is dropped";
    EXPECT_NEAR(TrackEnd(model_.GetVibratoTrack()), TrackEnd(model_.GetPhonemeUnitTrack()), 1e-12);
}

TEST_F(NoteBuilding, AlternativeLengthRules)
{
    CNoteAttack sexy("sexy", 0.5f, 1.0f, 0);
    CNoteAttack plain;
    EXPECT_EQ(model_.GetSexyAttackLength(0.1, &sexy), 0.0);
    EXPECT_NEAR(model_.GetSexyAttackLength(0.7, &sexy), 0.25, 0.05);
    EXPECT_NEAR(model_.GetSexyAttackLength(1.0, &plain), 0.1, 0.05);
    CNoteRelease release("sexy", 0.5f, 1.0f, 0);
    EXPECT_EQ(model_.GetSexyReleaseLength(0.1, &release), 0.0);
    EXPECT_EQ(model_.GetSexyReleaseLength(1.0, nullptr), 0.0);
    EXPECT_EQ(model_.GetDefaultTransitionLength(-1.0), 0.0);
    EXPECT_NEAR(model_.GetDefaultTransitionLength(1.0), 0.1, 0.1);
}

TEST_F(NoteBuilding, OlderSlotBuilderPlansTheSyllableAndTheWayIntoTheNextNucleus)
{
    auto notes = Chain({{0.5, 1.0, 60, "m a"}, {2.0, 1.0, 64, "l a"}});
    PhonemeSlot slots[CPerformanceModel::kUnitArraySize];
    int nucleus = -2;
    // The demo has no articulation out of silence or between vowels and consonants: m -> a, then a.
    ASSERT_EQ(model_.BuildSyllableUnits(notes[0].get(), slots, 1, &nucleus), 2);
    EXPECT_EQ(nucleus, 1);
    EXPECT_EQ(std::make_pair(slots[0].fromUnit, slots[0].toUnit), std::make_pair(Unit("m"), Unit("a")));
    EXPECT_NEAR(slots[0].templateLength, model_.GetArticulationLength(Unit("m"), Unit("a"), -900.0f), 1e-12);
    EXPECT_EQ(std::make_tuple(slots[1].fromUnit, slots[1].stationary, slots[1].vowel), std::make_tuple(Unit("a"), 1, 1));
    // A rest of 0.5 s, then l -> a of the next note; the list ends there.
    ASSERT_EQ(model_.BuildOnsetSlots(notes[0].get(), slots, 2, 0.5), 4);
    EXPECT_EQ(std::make_tuple(slots[2].fromUnit, slots[2].toUnit, slots[2].templateLength),
              std::make_tuple(Unit("Sil"), Unit("Sil"), 0.5));
    EXPECT_EQ(std::make_pair(slots[3].fromUnit, slots[3].toUnit), std::make_pair(Unit("l"), Unit("a")));
    EXPECT_EQ(slots[4].fromUnit, -1);
    // The last note of the score ends in a silence of at least a frame.
    ASSERT_EQ(model_.BuildSyllableUnits(notes[1].get(), slots, 0, &nucleus), 2);
    ASSERT_EQ(model_.BuildOnsetSlots(notes[1].get(), slots, 2, 0.0), 3);
    EXPECT_EQ(std::make_pair(slots[2].fromUnit, slots[2].templateLength), std::make_pair(Unit("Sil"), kFrame));
    // Unknown names and lyrics longer than the slots fail; nothing is written past the array.
    std::string longLyric = "a";
    for (int k = 0; k < 29; ++k)
        longLyric += " a";
    for (const char* lyric : {"m x", "", longLyric.c_str()}) {
        auto bad = Chain({{0.5, 1.0, 60, lyric}});
        EXPECT_EQ(model_.BuildSyllableUnits(bad[0].get(), slots, 1, &nucleus), -1) << lyric;
    }
    EXPECT_EQ(model_.BuildOnsetSlots(notes[0].get(), slots, CPerformanceModel::kUnitArraySize, 0.5), -1);
}

TEST_F(NoteBuilding, EveryDemoSyllableBuildsInASong)
{
    const char* const lyrics[] = {"m a", "l a", "n a", "a", "s a", "t a"};
    std::vector<NoteSpec> specs;
    for (int n = 0; n < 30; ++n)
        specs.push_back({0.5 + n * 0.5, n % 5 == 4 ? 0.35 : 0.5, 57 + (n * 7) % 12, lyrics[n % 6]});
    auto notes = Chain(specs);
    const std::vector<int> results = Build(notes);
    for (size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(results[i], 1) << i << " " << specs[i].lyric;
    EXPECT_TRUE(singingtest::Messages().empty()) << singingtest::Messages().front();
    ExpectTiles(model_.GetPhonemeUnitTrack(), "units");
    ExpectTiles(model_.GetNoteTrack(), "notes");
    ExpectTiles(model_.GetVibratoTrack(), "vibrato");
}
