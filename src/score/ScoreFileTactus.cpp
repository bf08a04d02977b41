// The text score sides of CScoreFile: items of the parser into score notes, and notes into text.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/MessageSink.h"
#include "score/NoteRecordNames.h"
#include "score/ScoreFile.h"
#include "score/ScoreLog.h"
#include "score/TactusReader.h"
#include "score/WholeFile.h"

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

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    return text;
}

} // namespace

int CScoreFile::ReadTactusScore(CScore& score, const char* path)
{
    CTactusReader reader;
    const int code = reader.ReadFile(path);
    if (code != 0 || reader.GetItemCount() == 0) {
        platform::messages().show(Format("Error:: %s in event %d, when reading from Tactus File!",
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
                const double nextTime = next->time * tempo;
                if (t + note->GetDuration() > nextTime)
                    note->SetDuration(nextTime - t);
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
        text += Format(i + 1 < count ? "(%.3f, %.3f), " : "(%.3f, %.3f)]", x, static_cast<double>(y));
    }
    return text;
}

int CScoreFile::WriteTactusScore(const CScore& score, const char* path)
{
    const int exponent = score.GetMeterDenominatorCode();
    std::string out = "Score_Info{\n";
    out += Format("\tTempo: %d\n", 1);
    out += Format("\tMeter: %d/%d\n", score.GetMeterNumerator(), exponent >= 0 && exponent < 31 ? 1 << exponent : 0);
    out += " }\n";
    out += "Instrument_Info { CorvinVoice }\n\n";
    out += "begin\n";
    const char* const indent = "\t\t\t\t";
    auto envelope = [&](const char* key, const CEnvelope* curve) {
        if (curve && curve->GetPointCount() > 0)
            out += Format("%s%s %s\n", indent, key, FormatEnvelopePoints(*curve).c_str());
    };
    auto value = [&](const char* format, double number) {
        if (number != 0.0)
            out += Format(format, indent, number);
    };
    for (CScoreEvent* event : score.GetEventArray()) {
        CScoreNote* note = CScoreNote::FromEvent(event);
        if (!note)
            continue;
        out += Format("t%.3f  \tCorvinVoice\tNoteNumber: %d\tDuration: t%.3f \n", note->GetBeginTime(),
                      note->GetNoteNumber(), note->GetDuration());
        out += Format("%sLyrics: \"%s\"\n", indent, note->GetLyrics() ? note->GetLyrics() : "");
        if (note->GetLocation() != 0)
            out += Format("%sLocation: %d\n", indent, note->GetLocation());
        envelope("PitchEnvelope: ", note->GetPitchEnvelope());
        if (note->GetAmplitudeShapingEnvelope())
            envelope("DynamicEnvelope: ", note->GetAmplitudeShapingEnvelope()->GetEnvelope());
        value("%sLoudness: %.4f\n", note->GetLoudness());
        if (const CNoteAttack* attack = note->GetAttack()) {
            if (attack->GetType() != 0)
                out += Format("%sAttackType: \"%s\"\n", indent, attack->GetName()); // the reader takes a name
            value("%sAttackDuration: %.3f\n", attack->GetDuration());
            value("%sAttackDepth: %.3f\n", attack->GetDepth());
        }
        if (const CNoteRelease* release = note->GetRelease()) {
            if (release->GetType() != 0)
                out += Format("%sReleaseType: \"%s\"\n", indent, release->GetName());
            value("%sReleaseDuration: %.3f\n", release->GetDuration());
            value("%sReleaseDepth: %.3f\n", release->GetDepth());
        }
        if (const CNoteTransition* transition = note->GetTransition()) {
            if (transition->GetType() != 0)
                out += Format("%sTransitionType: \"%s\"\n", indent, transition->GetName());
            value("%sTransitionDuration: %.3f\n", transition->GetDuration());
        }
        if (const CNoteVibrato* vibrato = note->GetVibrato()) {
            if (vibrato->GetType() != 0)
                out += Format("%sVibratoType: \"%s\"\n", indent, vibrato->GetName());
            value("%sVibratoDelay: %.3f\n", vibrato->GetDelay());
            envelope("VibratoDepth: ", vibrato->GetDepthEnvelope());
            envelope("VibratoRate: ", vibrato->GetRateEnvelope());
            value("%sVibratoTremoloDepth: %.3f\n", vibrato->GetTremoloDepth());
        }
        value("%sConsonantAdvancement: %.3f\n", note->GetConsonantAdvancement());
        envelope("Hoarseness: ", note->GetHoarsenessEnvelope());
        envelope("Whisper: ", note->GetWhisperEnvelope());
        envelope("OpeningOfVowels: ", note->GetOpeningOfVowelsEnvelope());
        out += "\n";
    }
    out += "end";
    return wholefile::Write(path, out) ? 1 : 0;
}
