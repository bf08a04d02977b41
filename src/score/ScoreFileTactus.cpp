// The text score sides of CScoreFile: items of the parser into score notes, and notes into text.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/StringFormat.h"
#include "core/WholeFile.h"
#include "platform/MessageSink.h"
#include "score/NoteRecordNames.h"
#include "score/ScoreFile.h"
#include "score/ScoreLog.h"
#include "score/TactusReader.h"

namespace {

using Key = CTactusReader::Key;
constexpr int kNoteKeys = 36; // keys 0 .. 35 act on the note

// The note's envelope that an envelope key sets; null for the other keys.
CEnvelope* KeyEnvelope(CScoreNote* note, int key)
{
    switch (key) {
    case CTactusReader::kPitchEnvelope:
        return note->GetPitchEnvelope();
    case CTactusReader::kHoarseness:
        return note->GetHoarsenessEnvelope();
    case CTactusReader::kWhisper:
        return note->GetWhisperEnvelope();
    case CTactusReader::kOpeningOfVowels:
        return note->GetOpeningOfVowelsEnvelope();
    case CTactusReader::kPhonation:
        return note->GetPhonationEnvelope();
    case CTactusReader::kBreathiness:
        return note->GetBreathinessEnvelope();
    case CTactusReader::kGenderChange:
        return note->GetGenderChangeEnvelope();
    case CTactusReader::kNasality:
        return note->GetNasalityEnvelope();
    case CTactusReader::kPostTimbreTransposition:
        return note->GetPostTimbreTranspositionEnvelope();
    case CTactusReader::kBreathiness2:
        return note->GetBreathiness2Envelope();
    case CTactusReader::kHoarseness2:
        return note->GetHoarseness2Envelope();
    case CTactusReader::kGenderChange2:
        return note->GetGenderChange2Envelope();
    case CTactusReader::kImpersonator:
        return note->GetImpersonatorEnvelope();
    case CTactusReader::kDynamicEnvelope:
        if (!note->GetAmplitudeShapingEnvelope())
            note->SetAmplitudeShapingEnvelope(std::make_unique<CAmplitudeShapingEnvelope>());
        return note->GetAmplitudeShapingEnvelope()->GetEnvelope();
    default:
        return nullptr;
    }
}

// Which of a note's attack, release, transition and vibrato records are still the defaults: the
// first key of a group replaces the default record by a new one.
struct FreshRecords {
    bool attack = true;
    bool release = true;
    bool transition = true;
    bool vibrato = true;
};

template <class Record, class Make> Record* Touch(bool& fresh, Record* current, Make make)
{
    if (!fresh)
        return current;
    fresh = false;
    return make();
}

// Applies an item of a note key (0 .. 35) to the note.
void ApplyItem(CScoreNote* note, const TactusItem& item, double tempo, int transposition, FreshRecords& fresh)
{
    const int key = item.keyIndex;
    const float value = static_cast<float>(item.number);
    const char* text = item.text.c_str();
    auto attack = [&](const char* name, float duration, float depth) {
        return Touch(fresh.attack, note->GetAttack(), [&] {
            note->SetAttack(name ? std::make_unique<CNoteAttack>(name, 0.0f, 1.0f, 0)
                                 : std::make_unique<CNoteAttack>(0, duration, depth, 0));
            return note->GetAttack();
        });
    };
    auto release = [&](const char* name, float duration, float depth) {
        return Touch(fresh.release, note->GetRelease(), [&] {
            note->SetRelease(name ? std::make_unique<CNoteRelease>(name, 0.0f, 1.0f, 0)
                                  : std::make_unique<CNoteRelease>(0, duration, depth, 0));
            return note->GetRelease();
        });
    };
    auto transition = [&](const char* name, float duration) {
        return Touch(fresh.transition, note->GetTransition(), [&] {
            note->SetTransition(name ? std::make_unique<CNoteTransition>(name, 0.0f, 1)
                                     : std::make_unique<CNoteTransition>(0, duration, 1));
            return note->GetTransition();
        });
    };
    auto vibrato = [&] {
        return Touch(fresh.vibrato, note->GetVibrato(), [&] {
            note->SetVibrato(std::make_unique<CNoteVibrato>());
            return note->GetVibrato();
        });
    };
    if (CEnvelope* envelope = KeyEnvelope(note, key)) {
        if (item.envelope)
            item.envelope->CopyTo(envelope);
        return;
    }
    switch (key) {
    case CTactusReader::kNoteNumber:
        note->SetNoteNumber(
            static_cast<unsigned char>(((static_cast<int64_t>(transposition) + item.integer) % 256 + 256) % 256));
        break;
    case CTactusReader::kDuration:
        note->SetDuration(item.number * tempo);
        break;
    case CTactusReader::kLyrics:
        note->SetLyrics(text);
        break;
    case CTactusReader::kAttackType:
        attack(text, 0.0f, 1.0f)->SetName(text);
        break;
    case CTactusReader::kAttackDuration:
        attack(nullptr, value, 1.0f)->SetDuration(value);
        break;
    case CTactusReader::kAttackDepth:
        attack(nullptr, 0.0f, value)->SetDepth(value);
        break;
    case CTactusReader::kReleaseType:
        release(text, 0.0f, 1.0f)->SetName(text);
        break;
    case CTactusReader::kReleaseDuration:
        release(nullptr, value, 1.0f)->SetDuration(value);
        break;
    case CTactusReader::kReleaseDepth:
        release(nullptr, 0.0f, value)->SetDepth(value);
        break;
    case CTactusReader::kTransitionType:
        transition(text, 0.0f)->SetName(text);
        break;
    case CTactusReader::kTransitionDuration:
        transition(nullptr, value)->SetDuration(value);
        break;
    case CTactusReader::kVibratoType: {
        CNoteVibrato* record = vibrato();
        record->SetName(text);
        record->SetType(noterecordnames::VibratoType(text));
        break;
    }
    case CTactusReader::kVibratoDelay:
        vibrato()->SetDelay(value);
        break;
    case CTactusReader::kVibratoDepth:
        vibrato()->SetDepthEnvelope(item.envelope.get());
        break;
    case CTactusReader::kVibratoRate:
        vibrato()->SetRateEnvelope(item.envelope.get());
        break;
    case CTactusReader::kVibratoTremoloDepth:
        vibrato()->SetTremoloDepth(value);
        break;
    case CTactusReader::kConsonantAdvancement:
        note->SetConsonantAdvancement(item.number);
        break;
    case CTactusReader::kLocation:
        note->SetLocation(item.integer);
        break;
    case CTactusReader::kLoudness:
        note->SetLoudness(item.number);
        break;
    case CTactusReader::kMAttackType: {
        CNoteAttack* record = attack(text, 0.0f, 1.0f);
        record->SetName(text);
        record->SetModelFlag(1);
        break;
    }
    case CTactusReader::kMReleaseType: {
        CNoteRelease* record = release(text, 0.0f, 1.0f);
        record->SetName(text);
        record->SetModelFlag(1);
        break;
    }
    case CTactusReader::kMTransitionType: {
        CNoteTransition* record = transition(text, 0.0f);
        record->SetName(text);
        record->SetModelFlag(1);
        break;
    }
    default:
        break;
    }
}

// Copies the value of a sticky key from the note it was set on; records are copied, never shared.
void CopyKey(CScoreNote* note, CScoreNote* source, int key)
{
    if (CEnvelope* envelope = KeyEnvelope(note, key)) {
        KeyEnvelope(source, key)->CopyTo(envelope);
        return;
    }
    CNoteVibrato* vibrato = note->GetVibrato();
    const CNoteVibrato* sourceVibrato = source->GetVibrato();
    switch (key) {
    case CTactusReader::kDuration:
        note->SetDuration(source->GetDuration());
        break;
    case CTactusReader::kLyrics:
        note->SetLyrics(source->GetLyrics());
        break;
    case CTactusReader::kAttackType:
    case CTactusReader::kAttackDuration:
    case CTactusReader::kAttackDepth:
    case CTactusReader::kMAttackType:
        if (source->GetAttack())
            note->SetAttack(std::make_unique<CNoteAttack>(*source->GetAttack()));
        break;
    case CTactusReader::kReleaseType:
    case CTactusReader::kReleaseDuration:
    case CTactusReader::kReleaseDepth:
    case CTactusReader::kMReleaseType:
        if (source->GetRelease())
            note->SetRelease(std::make_unique<CNoteRelease>(*source->GetRelease()));
        break;
    case CTactusReader::kTransitionType:
    case CTactusReader::kTransitionDuration:
    case CTactusReader::kMTransitionType:
        if (source->GetTransition())
            note->SetTransition(std::make_unique<CNoteTransition>(*source->GetTransition()));
        break;
    case CTactusReader::kConsonantAdvancement:
        note->SetConsonantAdvancement(source->GetConsonantAdvancement());
        break;
    case CTactusReader::kLocation:
        note->SetLocation(source->GetLocation());
        break;
    case CTactusReader::kLoudness:
        note->SetLoudness(source->GetLoudness());
        break;
    default:
        if (!vibrato || !sourceVibrato)
            break;
        if (key == CTactusReader::kVibratoType) {
            vibrato->SetType(sourceVibrato->GetType());
            vibrato->SetName(sourceVibrato->GetName());
        } else if (key == CTactusReader::kVibratoDelay) {
            vibrato->SetDelay(sourceVibrato->GetDelay());
        } else if (key == CTactusReader::kVibratoDepth) {
            vibrato->SetDepthEnvelope(sourceVibrato->GetDepthEnvelope());
        } else if (key == CTactusReader::kVibratoRate) {
            vibrato->SetRateEnvelope(sourceVibrato->GetRateEnvelope());
        } else if (key == CTactusReader::kVibratoTremoloDepth) {
            vibrato->SetTremoloDepth(sourceVibrato->GetTremoloDepth());
        }
        break;
    }
}

// 0, or the error code of the first item whose time or duration the header's tempo takes below 0 or
// past what a clock time holds: such a score could not be written again.
int CheckScaledTimes(const CTactusReader& reader, double tempo)
{
    auto outside = [](double seconds) { return !(seconds >= 0.0 && seconds < CTactusReader::kMaxClockSeconds); };
    for (int i = 0; i < reader.GetItemCount(); ++i) {
        const TactusItem& item = *reader.GetItem(i);
        if (outside(item.time * tempo) || (item.keyIndex == CTactusReader::kDuration && outside(item.number * tempo)))
            return (item.position - 1) * 100 + CTactusReader::kInvalidTime;
    }
    return 0;
}

} // namespace

int CScoreFile::ReadTactusScore(CScore& score, const char* path)
{
    CTactusReader reader;
    int code = reader.ReadFile(path);
    if (code == 0)
        code = CheckScaledTimes(reader, reader.GetHeader().tempo);
    if (code != 0 || reader.GetItemCount() == 0) {
        platform::messages().show(FormatString("Error:: %s in event %d, when reading from Tactus File!",
                                               CTactusReader::GetErrorName(code % 100), code / 100 + 1),
                                  platform::Buttons::Ok, platform::Icon::Warning);
        return 0;
    }
    const TactusHeader& header = reader.GetHeader();
    score.SetMeterDenominatorCode(header.meterExponent);
    score.SetMeterNumerator(header.meterNumerator);
    score.SetTempo(header.tempo);
    const double tempo = score.GetTempo();

    CScoreNote* note = nullptr;
    bool inserted = false;
    double lastCompleted = -1.0;
    bool allowNew = true;
    int noteCounter = -1;
    int transposition = 0;
    FreshRecords fresh;
    bool setByNote[kNoteKeys] = {};
    bool sticky[kNoteKeys] = {};
    int stickyPosition[kNoteKeys] = {};

    // Sticky keys the note did not set itself take the value of the event they were set on.
    auto propagate = [&](CScoreNote* target) {
        for (int key = 1; key < kNoteKeys; ++key) {
            if (key == CTactusReader::kImpersonator || !sticky[key] || setByNote[key] ||
                stickyPosition[key] == score.GetEventCount())
                continue;
            if (CScoreNote* source = CScoreNote::FromEvent(score.GetEvent(stickyPosition[key])))
                if (source != target)
                    CopyKey(target, source, key);
        }
    };

    const int count = reader.GetItemCount();
    for (int i = 0; i < count; ++i) {
        const TactusItem& item = *reader.GetItem(i);
        const int key = item.keyIndex;
        const double t = item.time * tempo;
        const bool control = key == CTactusReader::kSinger || key == CTactusReader::kLanguage;
        const bool isSticky = item.sticky || control;

        if (t != lastCompleted && !control && allowNew) {
            note = NewNote(t);
            inserted = false;
            ++noteCounter;
            std::fill(std::begin(setByNote), std::end(setByNote), false);
            fresh = FreshRecords();
            allowNew = false;
        }
        if (isSticky && key >= 1 && key < kNoteKeys) {
            sticky[key] = true;
            const CScore::EventArray& events = score.GetEventArray();
            if (key >= CTactusReader::kVibratoType && key <= CTactusReader::kVibratoTremoloDepth) {
                stickyPosition[key] = score.GetEventCount();
            } else {
                int position = CScore::FindEventIndex(events, 0, events.GetCount() - 1, t);
                if (position == -1)
                    position = events.GetCount() > 0 ? events.GetCount() - 1 : noteCounter;
                stickyPosition[key] = position;
            }
        }

        if (key < kNoteKeys) {
            if (note) {
                ApplyItem(note, item, tempo, transposition, fresh);
                setByNote[key] = true;
            }
        } else if (control) {
            score.InsertNote(NewControlEvent(t, key == CTactusReader::kSinger ? 3 : 1, item.integer));
        } else if (key == CTactusReader::kTransposition) {
            transposition = item.integer;
        } else {
            scorelog::Write(scorelog::Stream::Out, "\nRead TACTUS:: Default Switch\n");
        }

        const TactusItem* next = reader.GetItem(i + 1);
        if (next && next->time * tempo != t && !control) {
            lastCompleted = t;
            if (note && !inserted) {
                EndAtNextBegin(*note, next->time * tempo);
                propagate(note);
                score.InsertNote(note);
                inserted = true;
            }
            allowNew = true;
        }
    }
    if (note && !inserted) {
        propagate(note);
        score.InsertNote(note);
    }
    return 1;
}

namespace {

// The shortest text that strtod reads back as the same double.
std::string ExactNumber(double value)
{
    char text[40];
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
    return std::string(text, end.ptr);
}

// The shortest text that strtod and a conversion to float read back as the same float.
std::string ExactFloat(float value)
{
    char text[40];
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
    std::string out(text, end.ptr);
    if (!std::isnan(value) && static_cast<float>(std::strtod(out.c_str(), nullptr)) != value)
        out = ExactNumber(value); // the double reads back exactly, so its float does too
    return out;
}

// A text value in double quotes, a double quote inside it doubled.
std::string Quoted(const char* text)
{
    std::string out = "\"";
    for (const char* c = text; *c; ++c)
        out += *c == '"' ? "\"\"" : std::string(1, *c);
    return out + "\"";
}

// A text the reader gives back: no tab or line break, which it reads as spaces or line ends.
bool Writable(const char* text)
{
    return std::strpbrk(text, "\t\n\r") == nullptr;
}

// An envelope the reader gives back: finite points, not more than an envelope list holds.
bool Writable(const CEnvelope& envelope)
{
    if (envelope.GetPointCount() > CTactusReader::kMaxEnvelopeNumbers / 2)
        return false;
    for (int i = 0; i < envelope.GetPointCount(); ++i) {
        double x = 0.0;
        float y = 0.0f;
        envelope.GetPoint(i, &x, &y);
        if (!std::isfinite(x) || !std::isfinite(y))
            return false;
    }
    return true;
}

bool SamePoints(const CEnvelope& a, const CEnvelope& b)
{
    if (a.GetPointCount() != b.GetPointCount())
        return false;
    for (int i = 0; i < a.GetPointCount(); ++i) {
        double ax = 0.0, bx = 0.0;
        float ay = 0.0f, by = 0.0f;
        a.GetPoint(i, &ax, &ay);
        b.GetPoint(i, &bx, &by);
        if (ax != bx || ay != by)
            return false;
    }
    return true;
}

// The clock-time token of a time of the score and the time the reader takes from it; false for a
// time a clock time cannot hold.
bool ClockTime(const CTactusReader& reader, double seconds, std::string* token, double* readBack)
{
    if (!(seconds >= 0.0 && seconds < CTactusReader::kMaxClockSeconds))
        return false;
    *token = FormatString("t%.3f", seconds);
    if (!reader.ParseClockTime(*token, 0.0, readBack))
        return false;
    // Times are read in single precision: the text of the time read back reads back as that time
    // again, so later saves write the same text.
    const std::string again = FormatString("t%.3f", *readBack);
    double readAgain = 0.0;
    if (reader.ParseClockTime(again, 0.0, &readAgain) && readAgain == *readBack)
        *token = again;
    return true;
}

// What the reader leaves in a note for every key that is not written.
CScoreNote& DefaultNote()
{
    static CScoreNote note;
    return note;
}

// The envelope keys written after the records, in order.
constexpr int kTrailingEnvelopeKeys[] = {CTactusReader::kHoarseness,      CTactusReader::kWhisper,
                                         CTactusReader::kOpeningOfVowels, CTactusReader::kPhonation,
                                         CTactusReader::kBreathiness,     CTactusReader::kGenderChange,
                                         CTactusReader::kNasality,        CTactusReader::kPostTimbreTransposition,
                                         CTactusReader::kBreathiness2,    CTactusReader::kHoarseness2,
                                         CTactusReader::kGenderChange2,   CTactusReader::kImpersonator};

// Writes the text of one note so that the reader builds the same note from it. A field is left out
// only when the reader's default gives it back; a record that differs from its default is written
// whole, since the first key of a record makes a new one. Null, or what keeps the note from being
// written so.
class NoteWriter {
public:
    NoteWriter(const CTactusReader& clock, std::string* out) : clock_(clock), out_(*out) {}

    const char* Write(CScoreNote& note)
    {
        const size_t start = out_.size();
        if (const char* problem = WriteFirstLine(note))
            return problem;
        if (!note.GetLyrics() || !*note.GetLyrics())
            return "has no lyric";
        if (!Writable(note.GetLyrics()))
            return "has a lyric with a tab or a line break";
        Line("Lyrics", Quoted(note.GetLyrics()));
        if (note.GetLocation() != DefaultNote().GetLocation())
            Line("Location", std::to_string(note.GetLocation()));
        CEnvelope empty;
        const CEnvelope* dynamic =
            note.GetAmplitudeShapingEnvelope() ? note.GetAmplitudeShapingEnvelope()->GetEnvelope() : nullptr;
        if (!Envelope(CTactusReader::kPitchEnvelope, note.GetPitchEnvelope(), empty) ||
            !Envelope(CTactusReader::kDynamicEnvelope, dynamic, empty))
            return "has an envelope a text score cannot hold";
        if (note.GetLoudness() != DefaultNote().GetLoudness())
            Line("Loudness", ExactNumber(note.GetLoudness()));
        if (!BoundaryRecord("Attack", note.GetAttack(), *DefaultNote().GetAttack()) ||
            !BoundaryRecord("Release", note.GetRelease(), *DefaultNote().GetRelease()) ||
            !Transition(note.GetTransition()) || !Vibrato(note.GetVibrato()))
            return "has a style name with a tab or a line break, or a vibrato envelope a text score cannot hold";
        if (note.GetConsonantAdvancement() != DefaultNote().GetConsonantAdvancement())
            Line("ConsonantAdvancement", ExactNumber(note.GetConsonantAdvancement()));
        for (int key : kTrailingEnvelopeKeys)
            if (!Envelope(key, KeyEnvelope(&note, key), *KeyEnvelope(&DefaultNote(), key)))
                return "has an envelope a text score cannot hold";
        out_ += "\n";
        // The reader joins the lines of a note into one, a space for each line end but the last.
        if (out_.size() - start > CTactusReader::kMaxEventLine + 1)
            return "is too long for a text score";
        return nullptr;
    }

private:
    const char* WriteFirstLine(const CScoreNote& note)
    {
        std::string begin;
        double readBegin = 0.0;
        if (!ClockTime(clock_, note.GetBeginTime(), &begin, &readBegin))
            return "lies outside the times a text score can hold";
        // Lines at one time make one note, so each note needs a later time than the one before.
        if (readBegin <= previousBegin_)
            return "begins at the written time of the note before it";
        previousBegin_ = readBegin;
        const int key = note.GetNoteNumber();
        if (key == 0)
            return "is a rest, which a text score cannot hold";
        // Keys above 127 are written as a transposition of 127, as the reader makes them.
        const int transposition = key > 127 ? key - 127 : 0;
        out_ += begin + "  \tCorvinVoice";
        if (transposition != transposition_)
            out_ += FormatString("\tTransposition: %d", transposition);
        transposition_ = transposition;
        out_ += FormatString("\tNoteNumber: %d", key - transposition);
        // A duration of 0 is the reader's default, which the Duration key cannot give (it stores 1).
        const double duration = note.GetDuration();
        if (duration != 0.0) {
            std::string length;
            double readLength = 0.0;
            if (!ClockTime(clock_, duration, &length, &readLength))
                return "has a duration a text score cannot hold";
            out_ += "\tDuration: " + (readLength > 0.0 ? length : std::string("t0.001"));
        }
        out_ += " \n";
        return nullptr;
    }

    void Line(const char* key, const std::string& value) { out_ += FormatString("\t\t\t\t%s: ", key) + value + "\n"; }

    // False for an envelope the reader cannot give back; one without points is not written.
    bool Envelope(int key, const CEnvelope* envelope, const CEnvelope& defaults)
    {
        if (!envelope || envelope->GetPointCount() == 0 || SamePoints(*envelope, defaults))
            return true;
        if (!Writable(*envelope))
            return false;
        out_ += FormatString("\t\t\t\t%s:  ", CTactusReader::GetKeyword(key)) +
                CScoreFile::FormatEnvelopePoints(*envelope) + "\n";
        return true;
    }

    // An attack or release: the name (with the model flag through its "m" key), duration and depth.
    bool BoundaryRecord(const char* kind, const CNoteBoundaryRecord* record, const CNoteBoundaryRecord& defaults)
    {
        if (!record || (record->GetType() == 0 && std::strcmp(record->GetName(), defaults.GetName()) == 0 &&
                        record->GetDuration() == defaults.GetDuration() && record->GetDepth() == defaults.GetDepth() &&
                        record->GetModelFlag() == defaults.GetModelFlag()))
            return true;
        if (!Writable(record->GetName()))
            return false;
        Line((std::string(record->GetModelFlag() ? "m" : "") + kind + "Type").c_str(), Quoted(record->GetName()));
        Line((std::string(kind) + "Duration").c_str(), ExactFloat(record->GetDuration()));
        Line((std::string(kind) + "Depth").c_str(), ExactFloat(record->GetDepth()));
        return true;
    }

    // The name and duration; the reader's transition records always have the model flag set.
    bool Transition(const CNoteTransition* record)
    {
        const CNoteTransition& defaults = *DefaultNote().GetTransition();
        if (!record ||
            (record->GetType() == 0 && std::strcmp(record->GetName(), defaults.GetName()) == 0 &&
             record->GetDuration() == defaults.GetDuration() && record->GetModelFlag() == defaults.GetModelFlag()))
            return true;
        if (!Writable(record->GetName()))
            return false;
        Line("TransitionType", Quoted(record->GetName()));
        Line("TransitionDuration", ExactFloat(record->GetDuration()));
        return true;
    }

    // The first vibrato key makes a default record, so only the name and what differs are written.
    bool Vibrato(const CNoteVibrato* record)
    {
        CEnvelope empty;
        const CNoteVibrato& defaults = *DefaultNote().GetVibrato();
        auto points = [](const CEnvelope* envelope) { return envelope ? envelope->GetPointCount() : 0; };
        if (!record ||
            (record->GetType() == 0 && std::strcmp(record->GetName(), defaults.GetName()) == 0 &&
             record->GetDelay() == defaults.GetDelay() && record->GetTremoloDepth() == defaults.GetTremoloDepth() &&
             points(record->GetDepthEnvelope()) == 0 && points(record->GetRateEnvelope()) == 0))
            return true;
        if (!Writable(record->GetName()))
            return false;
        Line("VibratoType", Quoted(record->GetName()));
        if (record->GetDelay() != defaults.GetDelay())
            Line("VibratoDelay", ExactFloat(record->GetDelay()));
        if (!Envelope(CTactusReader::kVibratoDepth, record->GetDepthEnvelope(), empty) ||
            !Envelope(CTactusReader::kVibratoRate, record->GetRateEnvelope(), empty))
            return false;
        if (record->GetTremoloDepth() != defaults.GetTremoloDepth())
            Line("VibratoTremoloDepth", ExactFloat(record->GetTremoloDepth()));
        return true;
    }

    const CTactusReader& clock_;
    std::string& out_;
    double previousBegin_ = -1.0;
    int transposition_ = 0;
};

} // namespace

std::string CScoreFile::FormatEnvelopePoints(const CEnvelope& envelope)
{
    const int count = envelope.GetPointCount();
    if (count == 0)
        return std::string();
    std::string text = "[";
    for (int i = 0; i < count; ++i) {
        double x = 0.0;
        float y = 0.0f;
        envelope.GetPoint(i, &x, &y);
        text += "(" + ExactNumber(x) + ", " + ExactFloat(y) + (i + 1 < count ? "), " : ")]");
    }
    return text;
}

int CScoreFile::WriteTactusScore(const CScore& score, const char* path)
{
    const int exponent = score.GetMeterDenominatorCode();
    const double denominator = std::ldexp(1.0, exponent);
    if (!(denominator > 0.0 && std::isfinite(denominator))) {
        scorelog::Printf(scorelog::Stream::Out, "Error: a meter denominator of 2 to the power %d cannot be written\n",
                         exponent);
        return kNotWritten;
    }
    std::string out = "Score_Info{\n";
    out += FormatString("\tTempo: %d\n", 1);
    out += FormatString("\tMeter: %d/", score.GetMeterNumerator()) + ExactNumber(denominator) + "\n";
    out += " }\n";
    out += "Instrument_Info { CorvinVoice }\n\n";
    out += "begin\n";
    const CTactusReader clock;
    NoteWriter writer(clock, &out);
    bool wroteNote = false;
    for (CScoreEvent* event : score.GetEventArray()) {
        CScoreNote* note = CScoreNote::FromEvent(event);
        if (!note)
            continue;
        if (const char* problem = writer.Write(*note)) {
            ReportUnwritable(*note, problem);
            return kNotWritten;
        }
        wroteNote = true;
    }
    // A file without items is refused by the reader: an empty score gets an item that makes no note.
    if (!wroteNote)
        out += "t0.000  \tCorvinVoice\tTransposition: 0 \n\n";
    out += "end";
    return wholefile::Write(path, out) ? kWritten : kNotWritten;
}
