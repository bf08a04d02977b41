// The note-rule record of one MIDI-driven note: the lengths of its note-attack, note-release and
// note-to-note templates from the voice database, scaled by the note's records, and the division of the
// note into lead-in, attack, sustain, release and transitions. Note building makes one per note; the note
// event and its phoneme durations are borrowed, the expression events of the export are owned.
#pragma once

#include <memory>
#include <string>

class CChartDB;
class CExpressionEventList;
class CNoteEvent;
class CNotePhonemeStructure;
class CPerformedNote;

// A template length request: kind 4 attack, 5 note-to-note, 6 release; pitch A is a release's pitch or a
// note-to-note's from-pitch, pitch B an attack's pitch or a note-to-note's to-pitch (cents).
struct TemplateRequest {
    unsigned char kind = 0;
    int variant = 0;
    const char* name = nullptr;
    float pitchA = 0.0f;
    float pitchB = 0.0f;
};

class CNoteTemplateDurations {
public:
    static constexpr int kStyleSize = 20;
    // Chart kinds of the styles.
    static constexpr int kAttackChart = 6;
    static constexpr int kTransitionChart = 7;
    static constexpr int kReleaseChart = 8;
    static constexpr int kVibratoChart = 9;

    CNoteTemplateDurations() = default;
    CNoteTemplateDurations(CNoteEvent* event, CNotePhonemeStructure* durations);
    CNoteTemplateDurations(const CNoteTemplateDurations&) = delete;
    CNoteTemplateDurations& operator=(const CNoteTemplateDurations&) = delete;
    virtual ~CNoteTemplateDurations();

    // The chart's style name of that kind and variant: 0 found (or "normal" without a chart), 1 no entry.
    int GetChartStyle(int variant, std::string* out, int chartKind) const;
    static int GetChartStyle(const CChartDB* chart, int variant, std::string* out, int chartKind);
    // An empty source keeps dst (1); a shorter one is copied (0); a longer one is cut to 19 characters (1).
    static int CopyStyleName(char (&dst)[kStyleSize], const char* src);

    // Template lengths (seconds) of the vowel at the pitches; useNormal 1 asks for the "normal" style, 0 for
    // the chart's. 0 when the phoneme, the style or the template is missing.
    double GetAttackLength(int variant, const char* phoneme, float pitch, int useNormal);
    double GetReleaseLength(int variant, const char* phoneme, float pitch, int useNormal);
    double GetTransitionLength(int variant, const char* phoneme, float pitchFrom, float pitchTo, int useNormal);
    // The length for a request, falling back to the phoneme "a"; never negative.
    double LookupTemplateLength(TemplateRequest request);

    int Compute();
    int FitSustain();
    // 0 without performed notes.
    int FitLegatoLeadIn();
    // The transition style rule on the first note-to-note event of the list; 0 when it needs a legato
    // event with performed notes and has none.
    int ApplyTransitionStyle(CExpressionEventList* list);
    // The lengths as expression events (kind 1); true when the list exists.
    bool BuildExpressionEvents();
    int AddExpressionEvent(int type, double duration, double begin, double end);

    // The duration scale: 0.1 at 0, 1.0 at 64, 9.646616 at 127 (index clamped to 0..127).
    static double DurationScale(double value);

    char attackStyle[kStyleSize] = "normal";
    char releaseStyle[kStyleSize] = "normal";
    char transitionStyle[kStyleSize] = "normal";
    int attackType = 0;
    int releaseType = 0;
    int transitionType = 0;
    double leadIn = 0.0;
    double attack = 0.0;
    double sustain = 0.0;
    double release = 0.0;
    double transition = 0.0;
    double nextTransition = 0.0;
    double legatoLeadIn = 0.0;

    CExpressionEventList* GetExpressionEvents() const { return events_.get(); }

private:
    double TemplateLength(int templateKind, int variant, const char* phoneme, float pitchA, float pitchB,
                          int useNormal);
    const CPerformedNote* LastPerformed() const;

    std::unique_ptr<CExpressionEventList> events_;
    CNoteEvent* event_ = nullptr;
    CNotePhonemeStructure* durations_ = nullptr;
};
