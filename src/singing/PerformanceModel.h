// The performance of a score: four back-to-back tracks (phoneme units, note templates, model notes,
// vibrato) and 23 control envelopes over time, filled by note building through the append operations and,
// in MIDI-driven mode, by the performer from the score's control events. The engine asks it for the whole
// state at each frame time. A job owns one model; the model owns its tracks, envelopes, performer and
// performed notes and borrows the dictionary, singer database and chart database its owner sets.
#pragma once

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/Envelope.h"
#include "score/PerformanceModelBase.h"
#include "singing/EventTrack.h"

class CChartDB;
class CNoteAttack;
class CNoteRelease;
class CPerformedNote;
class CPerformer;
class CPhonemeUnitEvent;
class CNoteItem;
class CPhonemeDurationCache;
class CPhoneticDictionary;
class CPhU;
class CScoreEvent;
class CScoreNote;
class CSingerDB;
class CVibratoEvent;
class CVoiceDB;

// Copies a template name into a 20-character field, cut to 19; null gives "normal".
inline void CopyTemplateName(char (&field)[20], const char* name)
{
    std::strncpy(field, name ? name : "normal", sizeof field - 1);
    field[sizeof field - 1] = '\0';
}

// What the engine reads of the performance at one time (see CPerformanceModel::GetStateAtTime).
struct PerformanceState {
    int fromUnit = -1;
    int toUnit = -1;
    float onsetPosition = -1.0f;
    int noteKind = 0;
    float pitch = 0.0f;
    float dynamics = 0.0f;
    float opening = 0.0f;
    float vibDepth = 0.0f;
    float vibRate = 0.0f;
    float vibTremolo = 0.0f;
    float hoarseness = 0.0f;
    float breathiness = 0.0f;
    float genderChange = 0.0f;
    float nasality = 0.0f;
    float control15 = 0.0f;
    float phonation = 0.0f;
    float noteValueA = 0.0f;
    float noteValueB = 0.0f;
    float hoarseness2 = 0.0f;
    float breathiness2 = 0.0f;
    float genderChange2 = 0.0f;
    float postTimbreTransposition = 0.0f;
    CPhonemeUnitEvent* unitEvent = nullptr;
    CNoteItem* noteItem = nullptr;
    float unitPosition = 0.0f;
    float notePosition = 0.0f;
    float unitPositionCopy = 0.0f;
    float noteBeginPitch = 0.0f, noteEndPitch = 0.0f;
    float noteBeginDynamics = 0.0f, noteEndDynamics = 0.0f;
    float noteBeginOpening = 0.0f, noteEndOpening = 0.0f;
    int noteBeginUnit = -1, noteEndUnit = -1;
    float unitBeginPitch = 0.0f, unitEndPitch = 0.0f;
    float unitBeginDynamics = 0.0f, unitEndDynamics = 0.0f;
    float unitBeginOpening = 0.0f, unitEndOpening = 0.0f;
    float unitBeginHoarseness = 0.0f, unitEndHoarseness = 0.0f;
    float unitBeginPhonation = 0.0f, unitEndPhonation = 0.0f;
    int unitFrom = -1, unitTo = -1;
    int noteChartValueB = 0, noteChartValueA = 0;
    char noteTemplateName[20] = "normal";
    CVibratoEvent* vibratoEvent = nullptr;
    int vibratoKind = 0;
    float vibratoPosition = 0.0f;
    int vibratoChartValueB = 0, vibratoChartValueA = 0;
    char vibratoName[20] = "normal";
    int program = 0;
    int bank = 0;
};

// One planned unit of a note's phoneme structure: a stationary (from = to) or a transition between two
// dictionary units, with its template length, its fitted duration and its onset position. A note plans
// at most 25; a from unit of -1 marks the end of the list.
struct PhonemeSlot {
    int fromUnit = -1;
    int toUnit = -1;
    // A stationary vowel, or a transition between two diphthong units.
    int vowel = 0;
    // from = to, or both units diphthongs.
    int stationary = 0;
    double templateLength = 0.0;
    double duration = 0.0;
    float onsetPosition = 0.0f;

    bool IsTransition() const { return fromUnit != toUnit; }
};

// A stretch of the note track planned for one score note (eNoteNone "normal", attack, release, note-to-note).
struct NoteSegment {
    double duration = 0.0;
    int kind = 0;
    char name[20] = "normal";
};

// A stretch of the model-note track: a plain, attack or release segment, or a pitch transition into the next
// note whose model reads the three lengths A, B and C.
struct PitchModelSegment {
    double duration = 0.0;
    int kind = 0;
    char name[20] = "normal";
    double firstLength = 0.0;
    double secondLength = 0.0;
    double thirdLength = 0.0;
    // Attack or release depth and duration factor.
    float parameter1 = 0.0f;
    float parameter2 = 0.0f;
};

class CPerformanceModel : public CPerformanceModelBase {
public:
    static constexpr int kControlCount = 23;
    static constexpr int kUnitArraySize = 25;
    static constexpr double kDefaultFramePeriod = 512.0 / 44100.0;

    // Control types.
    enum ControlType {
        ePitch = 0,
        eDynamics = 1,
        eOpening = 2,
        eHoarseness = 3,
        eVibDepth = 4,
        eVibRate = 5,
        eVibTremolo = 6,
        eContPitch = 7,
        eContDynamics = 8,
        eProgramChange = 9,
        eBankSelect = 10,
        ePhonation = 11,
        eBreathiness = 12,
        eGenderChange = 13,
        eNasality = 14,
        eControl15 = 15,
        ePostTimbreTransposition = 16,
        eGenderChange2 = 17,
        eHoarseness2 = 18,
        eBreathiness2 = 19,
        eControl20 = 20,
        eContDynamicChanges = 21,
        eContLoudness = 22,
    };
    // Template kinds of note items.
    enum NoteKind { eNoteNone = 0, eNoteAttack = 4, eNoteRelease = 5, eNoteToNote = 6, eStationary = 7 };
    // Vibrato kinds.
    enum VibratoKind {
        eVibratoNone = 0,
        eVibratoStationary = 1,
        eVibratoAttack = 4,
        eVibratoBody = 5,
        eVibratoRelease = 6
    };

    // Score mode (0).
    CPerformanceModel();
    // Mode 1 is MIDI-driven: its tracks shift to the tail and ten envelopes get their MIDI ranges.
    explicit CPerformanceModel(unsigned char mode);
    CPerformanceModel(const CPerformanceModel&) = delete;
    CPerformanceModel& operator=(const CPerformanceModel&) = delete;
    ~CPerformanceModel() override;

    // Reseeds the C runtime generator and draws the three seed cells again (the constructor seeds from the
    // time; tests seed with a fixed value).
    void SeedRandom(unsigned seed);

    // Appends (each does nothing for a duration of 0 or less). toUnit -1 means fromUnit; fromUnit -1
    // adds nothing; a repeated diphthong pair lengthens the last item.
    void AddPhonemeUnit(double duration, int fromUnit, int toUnit, float onsetPosition);
    // Score mode stores eNoteToNote as eNoteNone.
    void AddNoteItem(double duration, int kind, const char* name, int variant);
    void AddModelNoteItem(double duration, int kind, const char* name, float valueA, float valueB);
    void AddVibratoItem(double duration, int kind, const char* name, int variant);
    // Adds (time / timeScale, value) to control envelope type; nothing for another type.
    void AddControlPoint(int type, double time, float value);
    // 1 in score mode; in MIDI-driven mode the performer's result.
    int PerformEvent(CScoreEvent* event);

    // The state at t (seconds) as the engine reads it; without a model-note item at t the message box of
    // the system is shown on the message sink.
    void GetStateAtTime(double t, PerformanceState* out);
    // The silence unit of the database's language ("SILENCE" for Japanese, else "Sil"); -1 without one.
    int GetSilenceUnit() const;
    // 0 for the silence unit and the unvoiced plosives, fricatives and affricates, else 1.
    int IsVoicedUnit(int unit) const;

    // "corvinscore.txt" in the current folder: 1 written, 0 when it cannot be created or written.
    int DumpTracks();
    // The same dump into `path`; its first line is kDumpFirstLine.
    int DumpTracks(const std::string& path);
    static constexpr const char* kDumpFirstLine = "PhU track";
    // "CorvinScore.txt" in the current folder: 0 without a dictionary or when it cannot be written.
    int DumpTrackSummary();

    static const char* NoteKindName(const CNoteItem* item);
    static const char* VibratoKindName(const CVibratoEvent* item);
    static const char* ControlTypeName(int type);
    static const char* EventTypeName(int type);

    // ---- Lyric phonemes and template lengths ----
    // Spaces plus one; 0 for null.
    static int CountWords(const char* text);
    // The n-th space-separated word; empty outside 0..CountWords - 1.
    static std::string GetPhonemeName(const char* text, int n);
    // Whether the unit at position of a 25-unit array can carry a note.
    int IsNucleusUnit(const int* units, int position, float cents) const;
    int ChooseNucleus(const int* units, float cents) const;
    // Spells the note's lyric (and the next note's) into units; 0 when the note, the dictionary or a name
    // is missing, or when the lyric does not fit the 25 entries.
    int ParseNotePhonemes(CScoreNote* note, int units[kUnitArraySize], int* nucleus, int* nextNucleus, int* count,
                          int* diphthong, int* diphthongPosition, int* nextDiphthong, int* nextDiphthongPosition,
                          int unused = 0) const;
    double GetAttackTemplateLength(const char* id) const;
    double GetReleaseTemplateLength(const char* id) const;
    double GetTransitionTemplateLength(const char* id, double* firstPartFraction) const;
    // Length and onset (the part before the junction) of the articulation template of a unit pair, 0
    // without one. A voiced consonant opening a voiced unit is sung before the note's time stamp for at
    // most kLongestVoicedConsonantLead: a longer onset is taken off the template's start.
    double GetArticulationLength(int beginUnit, int endUnit, float pitch) const;
    double GetArticulationOnset(int beginUnit, int endUnit, float pitch) const;
    static constexpr double kLongestVoicedConsonantLead = 0.06;
    // The default of Dynamics, Cont. Dynamics and Cont. Loudness in MIDI-driven mode.
    static constexpr float kMidiDynamics = 0.6f;
    double GetArticulationTail(int beginUnit, int endUnit, float pitch) const;
    // Park and Miller's minimal standard generator with a Bays-Durham shuffle table shared by every seed
    // word; a seed of 0 or less starts the stream again. In (0, 1).
    static float UniformRandom(int* seed);

    // ---- Phoneme slots of a note ----
    // Inserts a slot at index (units -1: the silence unit; length -1: one frame period), moving the later
    // slots up; the index after the list's end marker, or -1 when the 25 slots are full.
    int InsertPhonemeSlot(PhonemeSlot* slots, int index, int from, int to, double length);
    // The onset of the articulation when length x is available: scaled for a voiced onset; for an unvoiced
    // consonant before a voiced unit in whole frames, the voiced part giving way first.
    double GetConsonantOnsetLength(int from, int to, double x, float pitch);
    // A total length whose onset in whole frames is x.
    double FitOnsetToFrames(int from, int to, double x, float pitch);
    double GetOnsetComplement(int from, int to, double x, float pitch);
    // A standard normal deviate by the polar method over UniformRandom; the second value of each pair is
    // kept for the next call (shared by every seed word), a negative seed starts a fresh pair.
    static float GaussianDeviate(int* seed);

    // ---- Note building (steps in the order BuildNote runs them) ----
    static constexpr int kSegmentCount = 8;
    static constexpr const char* kPhonemesErrorText = "Error reading phonemes of the note::CreateStructPhonemeTrack";
    static constexpr const char* kAdjustErrorText = "Error during construction of Phonetic Struct::Adjust durations";
    static constexpr const char* kEmptyLyricText = "Phonemes of the note is empty!";
    static constexpr const char* kEnvelopesErrorText = "Error during construction of Envelopes";
    static constexpr const char* kPitchModelErrorText = "Error during construction of Pitch Model";
    static constexpr const char* kShapingErrorText = "Error during construction of Amplitude Shaping Envelope";

    // Plans the note's slots (and the next note's onset up to its vowel) from the two lyrics: 0 when the
    // lyric does not parse or the slots do not fit the 25 places.
    int BuildPhonemeSlots(CScoreNote* note, PhonemeSlot* slots, int firstNote, int* ownStart, int* last, int* boundary);
    // Slots, fitted durations, note and pitch-model segments, and the items of the four tracks; the tail
    // length and the rest flag for the control points. 0 with a message when the lyric or the fitting fails.
    int CreateStructPhonemeTrack(CScoreNote* note, double* tailLength, int* restFlag, int firstNote,
                                 PitchModelSegment* segments, int* segmentCount);
    // Fits the slot durations of own start i .. last L into the note in whole frames; 0 when they do not fit.
    int AdjustDurations(PhonemeSlot* slots, double duration, double gap, int i, int boundary, int last, double carry,
                        float pitch, CScoreNote* note);
    int PlanNoteSegments(PhonemeSlot* slots, NoteSegment* segments, int i, int boundary, int last, double carry,
                         int* count, int firstNote, CScoreNote* note);
    // The transition's three lengths by its style (or the voice database's template); returns the total.
    double GetTransitionStyleLengths(double* total, double* a, double* b, double* c, CScoreNote* note);
    int PlanPitchModelSegments(PhonemeSlot* slots, PitchModelSegment* segments, int i, int boundary, int last,
                               int* count, int firstNote, CScoreNote* note);
    // Writes Cont. Pitch frame by frame over the segments.
    int RenderPitchModel(CScoreNote* note, double tailLength, int firstNote, const PitchModelSegment* segments,
                         int count);
    int WriteNoteControls(CScoreNote* note, double tailLength, int restFlag, int firstNote);
    // Adds the note's own pitch envelope, linear between its points, onto Cont. Pitch.
    int AddNotePitchEnvelope(CScoreNote* note, double tailLength, int firstNote);
    int WriteAmplitudeShaping(CScoreNote* note, double tailLength, int firstNote);
    // The steps above in order, with their messages; 1 built, 0 failed (nothing is undone).
    int BuildNote(CScoreNote* note, int firstNote) override;
    // 1 in score mode (nothing changes); in MIDI-driven mode a note with a lyric is built (AddNoteEvent,
    // its times taken from the score's seconds to the builder's milliseconds), then every event goes to
    // the performer (in seconds) and the result is 1 when the performer took it.
    int ProcessEvent(CScoreEvent* event) override;
    // In MIDI-driven mode a bound score streams its notes to ProcessEvent instead of BuildNote.
    bool StreamsNotes() const override { return mode_ == 1; }
    // MIDI-driven note building: retracts performed notes the note begins at or before, joins a note that
    // begins at the previous end legato, and appends the note's phoneme units, note items, vibrato items and
    // performed note. 1 when added or for a duration of 0 or less; 0 outside MIDI-driven mode, for a null or
    // control event and without a dictionary.
    int AddNoteEvent(CScoreNote* note);

    // ---- Debugging aids and alternative rules ----
    // Appends the break-point control envelopes to "CorvinScore.txt"; 0 when it cannot be written.
    int DumpControlEnvelopes();
    int DumpAll();
    // Stretches the last note and vibrato items to the end of the phoneme-unit track, then dumps.
    int AlignTrackEnds();
    // The older slot builder: the note's own phonemes (an articulation from silence first for the first
    // note, stationaries for nuclei, a diphthong as its halves "<name>1" and "<name>2", the articulations
    // the voice database has between them). The index after the last slot, or -1 when the lyric does not
    // parse or the slots do not fit; `nucleus` is the slot of the first nucleus stationary (-1 without one).
    int BuildSyllableUnits(CScoreNote* note, PhonemeSlot* slots, int firstNote, int* nucleus);
    // Its tail: from slot `index` on, the way into the next note's nucleus: out of the last own phoneme into
    // a silence of `silence` seconds (none when 0; always one at the end of the score) and on through the
    // next note's phonemes. The index after the last slot, or -1 when they do not fit.
    int BuildOnsetSlots(CScoreNote* note, PhonemeSlot* slots, int index, double silence);
    struct OlderSlots;
    double GetSexyAttackLength(double x, const CNoteAttack* attack);
    double GetSexyReleaseLength(double x, const CNoteRelease* release);
    double GetDefaultTransitionLength(double x);

    // Cents of the note's pitch for the pitch model, the number clamped to 0..127.
    static float NoteCents(const CScoreNote* note);
    // The gap to the next note, never negative (0 without a next note or for NaN).
    static double GapToNext(const CScoreNote* note);
    // What a first note sings before its time stamp: the slots before its own start and the part of its own
    // transition before the vowel onset.
    static double LeadBeforeOwnStart(const PhonemeSlot* slots, int ownStart);
    // Shortens what the first note sings before its time stamp so that it starts at 0 at the earliest; the
    // lead may then differ from the begin by up to kLeadRounding.
    static void LimitLeadToBegin(PhonemeSlot* slots, int ownStart, double begin);
    static constexpr double kLeadRounding = 1e-9;

    // Operations nothing calls.
    static float NoteToCents(unsigned char note);
    double GetAttackLengthAtPitch(float pitch) const;
    double GetReleaseLengthWithFallback(int unit, float pitch, double duration) const;
    double GetNoteToNoteLength(int unit, float pitchFrom, float pitchTo) const;
    static double CurveA(double x);
    static double CurveB(double x);
    static double CurveC(double x);
    double CurveD(int unit, double x) const;
    static double CurveE(double x);
    double CurveF(int unit, double x) const;
    double CurveG(int unit, double x) const;
    static double Shape(double a, double n, double b, double c, double d, double e, double f);

    unsigned char GetMode() const { return mode_; }
    CEventTrack& GetPhonemeUnitTrack() { return phonemeUnitTrack_; }
    CEventTrack& GetNoteTrack() { return noteTrack_; }
    CEventTrack& GetModelNoteTrack() { return modelNoteTrack_; }
    CEventTrack& GetVibratoTrack() { return vibratoTrack_; }
    CEnvelope* GetControl(int type);
    CPerformer* GetPerformer() const { return performer_.get(); }
    int* GetRandomSeed(int i) { return &randomSeeds_[static_cast<size_t>(i < 0 ? 0 : i > 2 ? 2 : i)]; }
    double GetTimeScale() const { return timeScale_; }
    int GetPerformedNoteCount() const { return static_cast<int>(performedNotes_.size()); }
    std::vector<std::unique_ptr<CPerformedNote>>& GetPerformedNotes() { return performedNotes_; }

    double framePeriod = kDefaultFramePeriod;
    CPhoneticDictionary* dictionary = nullptr;
    CSingerDB* singerDB = nullptr;
    CChartDB* chartDB = nullptr;
    int noteEventTag = 0;

private:
    void Construct(unsigned char mode);
    bool InGroup(int unit, const char* group) const;
    // Control type at t (seconds).
    float ControlAt(int type, double t) const;
    // The dynamics the state reports at t: Cont. Dynamics in score mode; in MIDI-driven mode Cont. Loudness
    // plus Crecendos and decrecendos plus the change of Cont. Dynamics from its default, limited to 0..1.
    float Dynamics(double t) const;
    double Quantise(double x) const;
    // Frame index of a time, bounded to the frames the control envelopes can hold.
    int FrameOf(double t) const;
    // Sets control type's point at frame f.
    void SetFramePoint(int type, int f, float value);
    float FrameValue(int type, int f) const;
    bool IsSilenceSlot(const PhonemeSlot& slot);
    // The next note's first unit (a diphthong's first component); -1 without one.
    int NextFirstUnit(const CScoreNote* note) const;
    // Segment and envelope helpers of WriteNoteControls and AddNotePitchEnvelope: the span's begin and
    // length.
    void NoteSpan(CScoreNote* note, double tailLength, int restFlag, int firstNote, double* begin, double* span) const;
    const CVoiceDB* GetVoiceDB() const;
    struct Articulation {
        double length = 0.0;
        double onset = 0.0;
    };
    using ArticulationKey = std::tuple<int, int, float>;
    // The length and onset of the articulation template of a unit pair at a pitch, looked up once.
    const Articulation& FindArticulation(int beginUnit, int endUnit, float pitch) const;
    // The articulation templates of a unit pair around the pitch; false without a database or a unit.
    bool FindArticulationPair(int beginUnit, int endUnit, float pitch, CPhU** lower, CPhU** upper,
                              float* fraction) const;

    // What AddNoteEvent removed of the earlier notes and how long each track (phoneme units, notes, vibrato)
    // was before it, so that retracting the note leaves the tracks as they were.
    struct NoteEventUndo {
        std::array<int, 3> counts{};
        std::array<std::vector<std::unique_ptr<CTimedEvent>>, 3> removed;
        // Cont. Pitch and Cont. Loudness before the note: their point counts and first and last values.
        struct Line {
            int points = 0;
            float head = 0.0f;
            float tail = 0.0f;
        };
        std::array<Line, 2> lines;
    };
    // The note's value on a control line from its begin to one frame before its end, held before the first
    // note and after the last; what the line was before goes into undo.
    void WriteNoteLine(int type, double begin, double end, float value, bool first, NoteEventUndo::Line* undo);
    // Removes the last item of track t (0 units, 1 notes, 2 vibrato), keeping a copy in undo.
    void RemoveLastItem(int t, NoteEventUndo* undo);
    // Takes the last performed note and every item it added off the tracks and puts back what it removed.
    void RetractLastPerformedNote();
    CEventTrack& UndoTrack(int t);

    unsigned char mode_ = 0;
    double timeScale_ = 1000.0;
    CEventTrack phonemeUnitTrack_;
    CEventTrack noteTrack_;
    CEventTrack modelNoteTrack_;
    CEventTrack vibratoTrack_;
    std::array<CEnvelope, kControlCount> controls_;
    std::vector<std::unique_ptr<CPerformedNote>> performedNotes_;
    std::vector<NoteEventUndo> noteEventUndo_;
    std::unique_ptr<CPerformer> performer_;
    mutable int silenceUnit_ = -1; // looked up on first use
    std::array<int, 3> randomSeeds_{};
    mutable std::map<ArticulationKey, Articulation> articulations_;
    mutable std::pair<const void*, const void*> articulationSource_{nullptr, nullptr};
    // The MIDI-driven builder's articulation records of this model's database.
    std::unique_ptr<CPhonemeDurationCache> durationCache_;
};
