// The parser of text scores ("TACTUS" files): a header of sections, instrument blocks and
// declarations, a line beginning with "b", event lines of a time, an instrument and key: value
// pairs, and a line beginning with "e". It reads a file into a header record and a file-ordered list
// of items, one per key/value pair stamped with its event's time. A double quote inside a quoted
// text is written twice. One reader per file read.
//
// ReadFile returns 0, or an error code: the kind (TactusReader::k...Error) plus 100 x (the event
// line's position after the begin line - 1); header errors are the kind alone.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Envelope.h"

struct TactusInstrument {
    std::string name;
    int flag = 1; // 1: named by an Instrument_Info block
};

struct TactusDeclaration {
    static constexpr size_t kNameSize = 24;
    static constexpr size_t kTextSize = 24;
    static constexpr size_t kReferenceSize = 25;
    int kind = 0; // 1 generator, 2 instrument, 0 other
    std::string name;
    std::string text;
    std::string reference;
};

struct TactusHeaderChange {
    // Codes: 1 Tempo, 2 Resolution, 3 Meter, 4 Scale, 5 output file name.
    int code = 0;
    int value = 0; // truncated toward zero
    double time = 0.0;
};

struct TactusHeader {
    static constexpr size_t kFileNameSize = 27;
    static constexpr int kMaxInstruments = 25;
    int frameSize = 256;
    int windowSize = 4;
    int bits = 16;
    int sampleRate = 44100;
    int channels = 1;
    std::string outputSoundFile = "out.wav";
    float tempo = 1.0f;
    float resolution = 25.0f; // frames per second of frame times
    float meterRatio = 1.0f;
    int meterNumerator = 4;
    int meterExponent = 2; // the denominator is 2 to this power
    int scale = 1;
    int definitionCount = 0; // never filled
    std::vector<TactusInstrument> instruments;
};

struct TactusItem {
    std::string instrument;
    std::string subName;
    int instrumentKind = 0;
    double time = 0.0; // seconds
    int position = 0;  // the event line's position after the begin line, counted as errors count it
    int keyIndex = 0;
    int sticky = 0;
    int reserved = 0;
    int valueType = 0; // 1 number, 3 envelope, 4 or 6 integer, 5 text, 11 none
    double number = 0.0;
    int integer = 0;
    std::string text;
    std::unique_ptr<CEnvelope> envelope;
};

class CTactusReader {
public:
    static constexpr int kUndefinedError = 1;
    static constexpr int kInvalidTime = 2;
    static constexpr int kInvalidParameter = 3;
    static constexpr int kInvalidValue = 4;
    static constexpr int kInvalidInstrument = 5;
    static constexpr int kInvalidEnvelope = 6;
    static constexpr int kHeaderError = 7;

    static constexpr int kKeywordCount = 61;
    static constexpr size_t kMaxHeaderLine = 199;
    // A joined event line holds a whole note, so that long envelopes written by the score writer fit.
    static constexpr size_t kMaxEventLine = 65535;
    static constexpr int kMaxDeclarations = 100;
    static constexpr int kMaxEnvelopeNumbers = 4096;
    // Clock times hold at most nine digits of seconds: a time of the score must stay below this.
    static constexpr double kMaxClockSeconds = 999999999.0;
    // Keys of the score.
    enum Key {
        kNoteNumber = 0,
        kDuration,
        kLyrics,
        kDynamicEnvelope,
        kPitchEnvelope,
        kAttackType,
        kAttackDuration,
        kAttackDepth,
        kReleaseType,
        kReleaseDuration,
        kReleaseDepth,
        kTransitionType,
        kTransitionDuration,
        kVibratoType,
        kVibratoDelay,
        kVibratoDepth,
        kVibratoRate,
        kVibratoTremoloDepth,
        kConsonantAdvancement,
        kHoarseness,
        kWhisper,
        kOpeningOfVowels,
        kLocation,
        kLoudness,
        kPhonation,
        kBreathiness,
        kGenderChange,
        kNasality,
        kPostTimbreTransposition,
        kBreathiness2,
        kHoarseness2,
        kGenderChange2,
        kImpersonator,
        kMAttackType,
        kMReleaseType,
        kMTransitionType,
        kSinger,
        kLanguage,
        kTransposition
    };

    CTactusReader() = default;
    CTactusReader(const CTactusReader&) = delete;
    CTactusReader& operator=(const CTactusReader&) = delete;

    // Reads the file (header presets first); 0 or an error code. A file that cannot be read, or
    // that ends before its begin line, is a header error; one that ends before its end line an
    // INVALID TIME at the missing line.
    int ReadFile(const char* path);
    // The same over the text of a file.
    int ReadText(const std::string& text);

    const TactusHeader& GetHeader() const { return header_; }
    TactusHeader& GetHeader() { return header_; }
    int GetItemCount() const { return static_cast<int>(items_.size()); }
    // Null for an index outside the items.
    const TactusItem* GetItem(int i) const
    {
        return i >= 0 && i < GetItemCount() ? items_[static_cast<size_t>(i)].get() : nullptr;
    }
    const std::vector<TactusHeaderChange>& GetHeaderChanges() const { return changes_; }
    const std::vector<TactusDeclaration>& GetDeclarations() const { return declarations_; }

    // The key's position in the keyword table, or -1.
    static int LookupKeyword(const std::string& key);
    static const char* GetKeyword(int index);
    static int GetValueType(int index);
    // "INVALID TIME" and the other kind names; "ERROR IN ERROR DETECTION" for another kind.
    static const char* GetErrorName(int kind);

    // Tokenizer. Skips the delimiters at the front of line, takes the run of other characters as
    // token (the old token stays when there is none), and leaves in line the rest after (drop 1) or
    // at (drop 0) the delimiter that ended it: 1. When the token reaches the end, line becomes none:
    // 0. A missing or empty line gives 0; a line of exactly one delimiter clears token and gives 0.
    static int NextToken(std::optional<std::string>& line, const char* delimiters, std::string& token, int drop);
    // Up to n tokens (drop 1); *found counts those followed by more text. The line is consumed.
    static void SplitTokens(std::optional<std::string>& line, int n, const char* delimiters, int* found,
                            std::vector<std::string>* parts);
    static bool IsInSet(char c, const char* set);
    static std::string Truncate(const std::string& text, size_t n) { return text.substr(0, n); }
    // Tabs and line feeds (and carriage returns) become spaces.
    static void SpacesForTabs(std::string& text);
    static void RemoveSpaces(std::string& text);
    static void StripLeadingSpaces(std::string& text);
    static void StripTrailing(std::string& text, const char* set);
    // 1 + the ":" and "." characters; *hasPoint = 1 when there is a ".".
    static int CountTimeParts(const std::string& text, int* hasPoint);
    // A float printed with n decimals and read back.
    static float RoundToDecimals(float value, int n);
    // True for an empty text or one that starts with tab, line feed or space.
    static bool StartsBlank(const std::string& text);
    // The folder (without the last "/") and the name of a path.
    static void SplitPath(const std::string& path, std::string* folder, std::string* name);

    // "#BB.SS" after base (whole note = 240 / Tempo s), "+#" relative; false for a bad form.
    bool ParseBeatTime(const std::string& token, double base, double* value) const;
    // "t[h:][m:]s[.fraction][f]", "+t" relative; false for a missing part or more than four.
    bool ParseClockTime(const std::string& token, double base, double* value) const;
    // "C4" (72), "D#4", "Bb3" or a number; 0 for anything invalid or outside 1 .. 127.
    static int ParseNoteNumber(const std::string& token);
    // "f440", a note name ("A4") or, with a leading "+", the same marked relative.
    static double ParseFrequency(std::string token, int* relative);
    // pppp 0.1 .. ffff 1.0; 0 for anything else.
    static double ParseDynamic(const std::string& token);

    // A Score_Info or Sound_Info block (named: the section is Score_Info and the name is not in
    // line); 0 or kHeaderError for a missing value.
    int ParseHeaderSection(std::optional<std::string> line, double time, bool named);
    // An Instrument_Info block: one instrument named by everything between its braces.
    int ParseInstrumentBlock(const std::string& block);
    // A "Def" line.
    int ParseDeclaration(const std::string& line);
    // The instrument, sub-name and kind an instrument token names; false when it names nothing.
    bool ResolveInstrument(const std::string& token, std::string* instrument, std::string* subName, int* kind) const;
    // Resolution, meter ratio and Scale from the recorded changes up to time.
    void ApplyHeaderChanges(double time);

    // Items with from <= time < to; -1 when from lies after the last item.
    int CountItemsInRange(double from, double to) const;
    // Those items into out from position start; the cursor becomes their number.
    int SelectItemsInRange(double from, double to, std::vector<const TactusItem*>* out, int start);
    // The item at the cursor (header changes applied up to its time), then the cursor moves.
    const TactusItem* NextItem();
    const TactusItem* PreviousItem();
    // The cursor on the first item later than t ("Not a correct time" when there is none).
    void SeekTime(double t);

private:
    // The next line of the text without its end (CR LF or LF); false at the end of the text.
    bool ReadLine(std::string* line);
    // From start to the next "}" (consumed), line ends and tabs as spaces; false when there is no
    // "}" within kMaxEventLine characters.
    bool ReadBlock(size_t start, std::string* block);
    int ParseHeaderPhase();
    int ParseStream();
    // One event line after its time; 0 or the error kind.
    int ParseEventLine(std::optional<std::string> line, double time);
    // Reads the value of item from line by the item's value type; 0 or the error kind.
    int ReadValue(std::optional<std::string>& line, TactusItem* item, double eventTime) const;
    int ReadEnvelope(std::optional<std::string>& line, TactusItem* item) const;
    bool ParseEventTime(const std::string& token, double previous, double* time) const;

    std::string text_;
    size_t position_ = 0;
    int lineCounter_ = 0;
    int headerLines_ = 0; // lines of the header phase, the base of the event positions
    std::vector<TactusDeclaration> declarations_;
    int shortFormCount_ = 0;
    TactusHeader header_;
    std::vector<std::unique_ptr<TactusItem>> items_;
    std::vector<TactusHeaderChange> changes_;
    int cursor_ = 0;
};
