/*
 * Parses a text score into a list of timed items. ReadText clears the old state, ParseHeaderPhase
 * reads instruments, settings and declarations up to the begin line, and ParseStream then turns
 * the event lines into items through ParseEventLine and ReadValue. These parsers share one
 * convention: the rest of a line travels as an optional string that NextToken shortens, and no
 * value means the line is used up. Settings that change during the score are kept with their times
 * in changes_ and applied to header_ again as the cursor moves over the items.
 */
#include "score/TactusReader.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/WholeFile.h"
#include "score/ScoreLog.h"

namespace {

// The value type selects the case in CTactusReader::ReadValue. Types 8 and 12 describe how the
// text is read; the finished item carries 1 or 4 instead.
struct Keyword {
    const char* key;
    int valueType;
};

// The position in this table is the keyIndex stored in an item, so inserting or moving an entry
// changes the index of those behind it. A list shorter than kKeywordCount would leave null keys,
// which LookupKeyword would compare against.
const Keyword kKeywords[CTactusReader::kKeywordCount] = {
    {"NoteNumber", 12},
    {"Duration", 8},
    {"Lyrics", 5},
    {"DynamicEnvelope", 3},
    {"PitchEnvelope", 3},
    {"AttackType", 5},
    {"AttackDuration", 1},
    {"AttackDepth", 1},
    {"ReleaseType", 5},
    {"ReleaseDuration", 1},
    {"ReleaseDepth", 1},
    {"TransitionType", 5},
    {"TransitionDuration", 1},
    {"VibratoType", 5},
    {"VibratoDelay", 1},
    {"VibratoDepth", 3},
    {"VibratoRate", 3},
    {"VibratoTremoloDepth", 1},
    {"ConsonantAdvancement", 1},
    {"Hoarseness", 3},
    {"Whisper", 3},
    {"OpeningOfVowels", 3},
    {"Location", 4},
    {"Loudness", 1},
    {"Phonation", 3},
    {"Breathiness", 3},
    {"GenderChange", 3},
    {"Nasality", 3},
    {"PostTimbreTransposition", 3},
    {"Breathiness2", 3},
    {"Hoarseness2", 3},
    {"GenderChange2", 3},
    {"Impersonator", 3},
    {"mAttackType", 5},
    {"mReleaseType", 5},
    {"mTransitionType", 5},
    {"Singer", 4},
    {"Language", 4},
    {"Transposition", 4},
    {"Score_Info", 11},
    {"Tempo", 1},
    {"Resolution", 1},
    {"Meter", 1},
    {"Scale", 1},
    {"Instruments", 11},
    {"SMSFiles", 11},
    {"Sound_Info", 11},
    {"Bits", 1},
    {"Sample_rate", 1},
    {"nChannels", 1},
    {"Soundfile", 5},
    {"FrameSize", 1},
    {"WindowSize", 1},
    {"BeginPhrase", 6},
    {"FinishPhrase", 6},
    {"RepeatPhrase", 6},
    {"Def", 11},
    {"ensemble", 11},
    {"instrument", 11},
    {"generator", 11},
    {"phrase", 11},
};

// Entry 0 is the fallback for a kind outside 1 to 7; the others are indexed by the error kind
// itself.
const char* const kErrorNames[8] = {"ERROR IN ERROR DETECTION", "UNDEFINED ERROR", "INVALID TIME",
                                    "INVALID PARAMETER",        "INVALID VALUE",   "INVALID INSTRUMENT",
                                    "INVALID ENVELOPE",         "HEADER ERROR"};

// Delimiter sets of the format.
const char* const kTimeDelimiters = " \t";
// A name keeps its dot, so that "Vox.volume" reaches ResolveInstrument in one piece, while the key
// set below also splits at dots.
const char* const kNameDelimiters = ";= :\t";
const char* const kKeyDelimiters = ";= :\t.";
// This works because Score_Info and Sound_Info contain none of these characters; a section name
// with a "t" or a digit in it would be cut there.
const char* const kSectionNameDelimiters = ",: [;0123456789t#+{\t";
// The slash belongs to this set but not to the next one: the meter "3/4" is read as two tokens,
// while the tempo "90/8" arrives whole and is divided by its reader.
const char* const kSectionKeyDelimiters = ", [;:/";
const char* const kSectionValueDelimiters = ", [;:";
const char* const kFileNameDelimiters = ", [";
const char* const kDeclarationDelimiters = ". :[;=,";
// The closing bracket is left out on purpose of the format: it stays at the end of the last token,
// where ReadEnvelope looks for it.
const char* const kEnvelopeDelimiters = "; \"=:[(),";

bool EqualNoCase(const std::string& a, const std::string& b)
{
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

// One to nine digits (so that the number fits an int).
bool AllDigits(const std::string& text)
{
    // The largest accepted number is 999999999, below the int limit of 2147483647, so atoi on such
    // a text cannot overflow.
    return !text.empty() && text.size() <= 9 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A number token taken in full; false for anything else.
bool ParseNumber(const std::string& token, double* value)
{
    // strtod stops at the first character it cannot use, so the end has to be the terminator:
    // "12x" fails. It also accepts "inf" and "nan", which the last test rejects.
    if (token.empty())
        return false;
    char* end = nullptr;
    *value = std::strtod(token.c_str(), &end);
    return end && *end == '\0' && std::isfinite(*value);
}

// A number of the file as an int: clamped to the int range, 0 for not a number.
int ToInt(double value)
{
    // Converting a double outside the int range is undefined, hence the clamp. NaN would pass
    // through the clamp, so it is tested first.
    return std::isnan(value) ? 0 : static_cast<int>(std::clamp(value, -2147483648.0, 2147483647.0));
}

// The line with its leading spaces removed (none stays none).
void SkipSpaces(std::optional<std::string>& line)
{
    if (line)
        CTactusReader::StripLeadingSpaces(*line);
}

void ConfigureEnvelope(CEnvelope* envelope)
{
    envelope->Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear,
                        /*rangeMin=*/-20000.0f, /*rangeMax=*/20000.0f, /*defaultValue=*/0.0f, /*count=*/1,
                        /*uniformSpacing=*/0, /*floorGuard=*/0);
}

} // namespace

// ---- Keywords and small text helpers -----------------------------------------------------------------

int CTactusReader::LookupKeyword(const std::string& key)
{
    // The comparison is case-sensitive, unlike the instrument names.
    for (int i = 0; i < kKeywordCount; ++i)
        if (key == kKeywords[i].key)
            return i;
    return -1;
}

const char* CTactusReader::GetKeyword(int index)
{
    return index >= 0 && index < kKeywordCount ? kKeywords[index].key : "";
}

int CTactusReader::GetValueType(int index)
{
    return index >= 0 && index < kKeywordCount ? kKeywords[index].valueType : 0;
}

const char* CTactusReader::GetErrorName(int kind)
{
    return kind >= 1 && kind <= 7 ? kErrorNames[kind] : kErrorNames[0];
}

bool CTactusReader::IsInSet(char c, const char* set)
{
    // strchr also matches the terminator of the set, so a zero character must be excluded first.
    return c != '\0' && std::strchr(set, c) != nullptr;
}

// Skips leading delimiters, takes the text up to the next one and leaves the rest in line. Returns
// 1 when a delimiter ended the token, which also means the token is not empty, and 0 when the line
// is used up. With "=" as the set, "a=5" gives "a" and 1 with "5" left, then "5" and 0 with no
// line left.
int CTactusReader::NextToken(std::optional<std::string>& line, const char* delimiters, std::string& token, int drop)
{
    if (!line || line->empty())
        return 0;
    const std::string& text = *line;
    if (text.size() == 1 && IsInSet(text[0], delimiters)) {
        token.clear();
        return 0;
    }
    size_t begin = 0;
    while (begin < text.size() && IsInSet(text[begin], delimiters))
        ++begin;
    size_t end = begin;
    while (end < text.size() && !IsInSet(text[end], delimiters))
        ++end;
    // A text of several delimiters and nothing else leaves the token as the caller passed it, so
    // callers that test for empty start with an empty string.
    if (end > begin)
        token = text.substr(begin, end - begin);
    if (end < text.size()) {
        // With drop 0 the delimiter stays at the front of the rest. After "a=" the rest is an
        // empty string rather than none, and the next call returns 0 without touching its token.
        line = text.substr(drop ? end + 1 : end);
        return 1;
    }
    line.reset();
    return 0;
}

// found counts the tokens that a delimiter ended, while parts also holds a last one that ran to
// the end: "a,b" with n = 5 gives two parts and found = 1. What is left after n tokens is thrown
// away.
void CTactusReader::SplitTokens(std::optional<std::string>& line, int n, const char* delimiters, int* found,
                                std::vector<std::string>* parts)
{
    *found = 0;
    parts->clear();
    for (int i = 0; i < n && line; ++i) {
        std::string token;
        const int more = NextToken(line, delimiters, token, 1);
        parts->push_back(token);
        if (!more)
            break;
        ++*found;
    }
    line.reset();
}

// Line ends are replaced too, so a braced block spread over several lines can be parsed as one
// line.
void CTactusReader::SpacesForTabs(std::string& text)
{
    for (char& c : text)
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
}

void CTactusReader::RemoveSpaces(std::string& text)
{
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
}

void CTactusReader::StripLeadingSpaces(std::string& text)
{
    text.erase(0, text.find_first_not_of(' ') == std::string::npos ? text.size() : text.find_first_not_of(' '));
}

void CTactusReader::StripTrailing(std::string& text, const char* set)
{
    while (!text.empty() && IsInSet(text.back(), set))
        text.pop_back();
}

int CTactusReader::CountTimeParts(const std::string& text, int* hasPoint)
{
    *hasPoint = text.find('.') != std::string::npos ? 1 : 0;
    // "1:02.5" has two separators and therefore three parts. Empty parts count as well, and
    // ParseClockTime rejects them later.
    return 1 + static_cast<int>(std::count_if(text.begin(), text.end(), [](char c) { return c == ':' || c == '.'; }));
}

float CTactusReader::RoundToDecimals(float value, int n)
{
    // Rounding goes through decimal text, as printf rounds. The largest float has 39 digits before
    // the point; with sign, point, 20 decimals and terminator that is 62 characters, so 64 are
    // enough.
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", std::clamp(n, 0, 20), static_cast<double>(value));
    return std::strtof(text, nullptr);
}

bool CTactusReader::StartsBlank(const std::string& text)
{
    return text.empty() || text[0] == '\t' || text[0] == '\n' || text[0] == ' ';
}

void CTactusReader::SplitPath(const std::string& path, std::string* folder, std::string* name)
{
    // Without a slash the folder is empty and the whole path is the name; "/a" gives an empty
    // folder as well.
    const size_t slash = path.rfind('/');
    *folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    *name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// ---- Times, notes, frequencies and dynamics --------------------------------------------------------

bool CTactusReader::ParseBeatTime(const std::string& token, double base, double* value) const
{
    // Two characters after the hash are the count, one separator is skipped and the next two are
    // the division, so a count before a division needs two digits: "#01:04" is valid, "#1:4" is
    // not. Without a division it is 1.
    const size_t hash = token.find('#');
    if (hash == std::string::npos)
        return false;
    const std::string beats = token.substr(hash + 1, 2);
    const std::string division = token.size() > hash + 3 ? token.substr(hash + 4, 2) : "1";
    if (!AllDigits(beats) || !AllDigits(division))
        return false;
    const int b = std::atoi(beats.c_str());
    const int s = std::atoi(division.c_str());
    // At tempo 120, "#01:04" gives 1 * 240 / (4 * 120) = 0.5 seconds and "#01" gives 2. A tempo of
    // 0 makes the quotient infinite or NaN, which the finite test below turns into a failure.
    const float length = static_cast<float>(b) * 240.0f / (static_cast<float>(s) * header_.tempo);
    if (s == 0 || !std::isfinite(length))
        return false;
    *value = static_cast<float>(base) + length;
    return true;
}

bool CTactusReader::ParseClockTime(const std::string& token, double base, double* value) const
{
    std::string text = token;
    // The leading "+" and "t" are dropped here because the caller has already chosen the base they
    // stand for.
    text.erase(0, text.find_first_not_of("+t") == std::string::npos ? text.size() : text.find_first_not_of("+t"));
    const bool frames = !text.empty() && text.back() == 'f';
    if (frames)
        text.pop_back();
    int hasPoint = 0;
    const int count = CountTimeParts(text, &hasPoint);
    if (count > 4)
        return false;
    std::vector<std::string> parts;
    size_t start = 0;
    for (int i = 0; i < count; ++i) {
        // A separator at the end leaves start at the size of the text, so the last part comes out
        // empty and the digit check refuses it.
        const size_t end = text.find_first_of(".:", start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    for (const std::string& part : parts)
        if (!AllDigits(part))
            return false; // a missing part ("t1:") or one that is no number
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    std::string fraction;
    auto number = [](const std::string& part) { return std::atoi(part.c_str()); };
    // The number of parts and the presence of a point decide what each part is: "1:02" is 62
    // seconds, "1.02" is one second and a fraction, "1:02:03" is 3723 seconds. Four parts are read
    // as hours, minutes, seconds and fraction.
    switch (count) {
    case 1:
        seconds = number(parts[0]);
        break;
    case 2:
        if (hasPoint) {
            seconds = number(parts[0]);
            fraction = parts[1];
        } else {
            minutes = number(parts[0]);
            seconds = number(parts[1]);
        }
        break;
    case 3:
        if (hasPoint) {
            minutes = number(parts[0]);
            seconds = number(parts[1]);
            fraction = parts[2];
        } else {
            hours = number(parts[0]);
            minutes = number(parts[1]);
            seconds = number(parts[2]);
        }
        break;
    default:
        hours = number(parts[0]);
        minutes = number(parts[1]);
        seconds = number(parts[2]);
        fraction = parts[3];
        break;
    }
    float result = static_cast<float>(base) + 3600.0f * hours + 60.0f * minutes + static_cast<float>(seconds);
    if (!fraction.empty()) {
        if (frames) {
            // The frame count is divided by the resolution, so 0, a negative value or NaN is
            // refused. At resolution 24, "t2.12f" gives 2 + 12 / 24 = 2.5.
            if (!(header_.resolution > 0.0f))
                return false;
            result += static_cast<float>(number(fraction)) / header_.resolution;
        } else {
            // A short fraction is filled up to thousandths: "5" becomes "500" and adds 0.5, while
            // "05" becomes "050" and adds 0.05.
            if (fraction.size() < 3)
                fraction.append(3 - fraction.size(), '0');
            result += static_cast<float>(number(fraction)) / 1000.0f;
        }
    }
    if (!std::isfinite(result))
        return false;
    *value = result;
    return true;
}

// 0 reports failure, so a text that means 0 is refused like any other outside 1 to 127. ReadValue
// relies on this to detect a bad note.
int CTactusReader::ParseNoteNumber(const std::string& token)
{
    if (token.empty())
        return 0;
    int number = 0;
    // A text that does not start with A to G is read as a plain number, at most four characters
    // long.
    if (token[0] < 'A' || token[0] > 'G') {
        if (token.size() > 4)
            return 0;
        number = std::atoi(token.c_str());
    } else {
        // The steps are the keys of octave 0, so "A3" is 12 * 3 + 33 = 69 and "Bb2" is 12 * 2 + 35
        // - 1 = 58. Exactly one octave digit must follow the letter and its optional accidental;
        // "A10" gives 0.
        static const int kSteps[7] = {33, 35, 24, 26, 28, 29, 31}; // A .. G
        size_t i = 1;
        int accidental = 0;
        if (i < token.size() && (token[i] == '#' || token[i] == 'b'))
            accidental = token[i++] == '#' ? 1 : -1;
        if (i + 1 != token.size() || token[i] < '0' || token[i] > '9')
            return 0;
        number = 12 * (token[i] - '0') + kSteps[token[0] - 'A'] + accidental;
    }
    return number >= 1 && number <= 127 ? number : 0;
}

double CTactusReader::ParseFrequency(std::string token, int* relative)
{
    *relative = 0;
    if (!token.empty() && token[0] == '+') {
        *relative = 1;
        token.erase(0, 1);
    }
    if (token.empty())
        return 0.0;
    // An "f" introduces a plain number: "f440" gives 440.
    if (token[0] == 'f')
        return std::atof(token.c_str() + 1);
    static const float kBases[7] = {55.0f,
                                    61.73541259765625f,
                                    32.70319747924805f,
                                    36.70809555053711f,
                                    41.20344543457031f,
                                    43.65353012084961f,
                                    48.999427795410156f}; // A .. G
    if (token[0] < 'A' || token[0] > 'G') {
        scorelog::Write(scorelog::Stream::Out, "Wrong note\n");
        return 0.0;
    }
    size_t i = 1;
    int accidental = 0;
    if (i < token.size() && (token[i] == '#' || token[i] == 'b'))
        accidental = token[i++] == '#' ? 1 : -1;
    // A missing octave digit counts as 0. "A3" gives 55 * 2^3 = 440; an accidental multiplies or
    // divides by one semitone, the twelfth root of 2.
    const int octave = i < token.size() && token[i] >= '0' && token[i] <= '9' ? token[i] - '0' : 0;
    return kBases[token[0] - 'A'] * std::pow(2.0, octave) * std::pow(1.0594630943593, accidental);
}

double CTactusReader::ParseDynamic(const std::string& token)
{
    static const struct {
        const char* mark;
        float value;
    } kMarks[] = {{"pppp", 0.1f}, {"ppp", 0.2f}, {"pp", 0.3f}, {"p", 0.4f},   {"mp", 0.5f},
                  {"mf", 0.6f},   {"f", 0.7f},   {"ff", 0.8f}, {"fff", 0.9f}, {"ffff", 1.0f}};
    // Just the first four characters are compared, so a longer run of "f" still gives 1.0. An
    // unknown mark gives 0.
    const std::string mark = token.substr(0, 4);
    for (const auto& entry : kMarks)
        if (mark == entry.mark)
            return entry.value;
    return 0.0;
}

// ---- Header --------------------------------------------------------------------------------------------

int CTactusReader::ParseHeaderSection(std::optional<std::string> line, double time, bool named)
{
    // With named set, the caller has already taken the section name off the line, so reading one
    // here would swallow the first key.
    std::string name;
    if (named)
        name = "Score_Info";
    else
        NextToken(line, kSectionNameDelimiters, name, 1);

    if (name == "Score_Info") {
        for (;;) {
            std::string key;
            // A key with nothing behind it ends the section. An unknown key is skipped alone; its
            // value then comes up as the next key and is skipped in turn.
            if (!NextToken(line, kSectionKeyDelimiters, key, 1))
                break;
            int code = 0;
            if (key == "OutputSoundFile")
                code = 5;
            else if (key == "Tempo" || key == "Resolution" || key == "Meter" || key == "Scale" || key == "Instruments")
                code = key == "Tempo" ? 1 : key == "Resolution" ? 2 : key == "Meter" ? 3 : key == "Scale" ? 4 : 5;
            if (code == 0)
                continue;
            std::string value;
            double recorded = 0.0;
            if (code == 1) {
                NextToken(line, kSectionValueDelimiters, value, 1);
                if (value.empty())
                    return kHeaderError;
                // Searching from the second character keeps a leading slash from counting as a
                // fraction. A tempo of "90/8" gives 4 * 90 / 8 = 45, which restates it in
                // quarters; a zero below the slash is a header error.
                const size_t slash = value.find('/', 1);
                if (slash != std::string::npos) {
                    const double b = std::atof(value.substr(slash + 1).c_str());
                    if (b == 0.0)
                        return kHeaderError;
                    header_.tempo = static_cast<float>(4.0 * std::atof(value.substr(0, slash).c_str()) / b);
                } else {
                    header_.tempo = static_cast<float>(std::atof(value.c_str()));
                }
                recorded = header_.tempo;
            } else if (code == 2 || code == 4) {
                NextToken(line, kSectionKeyDelimiters, value, 1);
                if (value.empty())
                    return kHeaderError;
                if (code == 2)
                    recorded = header_.resolution = static_cast<float>(std::atof(value.c_str()));
                else
                    recorded = header_.scale = ToInt(std::atof(value.c_str()));
            } else if (code == 3) {
                std::string numerator;
                std::string denominator;
                NextToken(line, kSectionKeyDelimiters, numerator, 1);
                NextToken(line, kSectionKeyDelimiters, denominator, 1);
                const double n = std::atof(numerator.c_str());
                const double d = std::atof(denominator.c_str());
                if (numerator.empty() || denominator.empty() || !(d > 0.0))
                    return kHeaderError;
                header_.meterRatio = static_cast<float>(n / d);
                header_.meterNumerator = ToInt(n);
                // The denominator is kept as a power of two: 8 gives 3. Others go to the nearer
                // exponent, so 6, with a logarithm of about 2.58, gives 3 too. The check above
                // guarantees a positive argument.
                const double exponent = std::log2(d);
                const double whole = std::trunc(exponent);
                header_.meterExponent = ToInt(whole) + (exponent - whole > 0.5 ? 1 : 0);
                recorded = header_.meterRatio;
            } else {
                NextToken(line, kFileNameDelimiters, value, 1);
                if (value.empty())
                    return kHeaderError;
                header_.outputSoundFile = Truncate(value, TactusHeader::kFileNameSize);
                recorded = std::atof(value.c_str());
            }
            changes_.push_back({code, ToInt(recorded), time});
        }
        return 0;
    }
    if (name == "Sound_Info") {
        for (;;) {
            std::string key;
            if (!NextToken(line, kSectionKeyDelimiters, key, 1))
                break;
            // A key of this section maps to its integer field, while a null field with the key
            // Soundfile stands for the file name. Nothing is added to changes_, so these settings
            // carry no time.
            int* field = key == "Bits"          ? &header_.bits
                         : key == "Sample_rate" ? &header_.sampleRate
                         : key == "nChannels"   ? &header_.channels
                         : key == "FrameSize"   ? &header_.frameSize
                         : key == "WindowSize"  ? &header_.windowSize
                                                : nullptr;
            if (!field && key != "Soundfile")
                continue;
            std::string value;
            NextToken(line, kSectionKeyDelimiters, value, 1);
            if (value.empty())
                return kHeaderError;
            if (field)
                *field = std::atoi(value.c_str());
            else
                header_.outputSoundFile = Truncate(value, TactusHeader::kFileNameSize);
        }
        return 0;
    }
    return 0;
}

int CTactusReader::ParseInstrumentBlock(const std::string& block)
{
    header_.definitionCount = 0;
    // The block arrives without its closing brace, so the name is whatever follows the opening
    // one, with its blanks removed: "{ Vox 1" gives "Vox1". A block adds one instrument.
    const size_t brace = block.find('{');
    if (brace == std::string::npos)
        return kHeaderError;
    std::string name = block.substr(brace + 1);
    StripTrailing(name, " ");
    RemoveSpaces(name);
    if (name.empty() || static_cast<int>(header_.instruments.size()) >= TactusHeader::kMaxInstruments)
        return kHeaderError;
    header_.instruments.push_back({name, 1});
    return 0;
}

// For "Def generator g1 = Vox.volume" the tokens are Def, generator, g1, Vox and volume. The
// result has kind 1, name "g1", reference "Vox" and text "volume", and ResolveInstrument later
// turns "g1" into these two.
int CTactusReader::ParseDeclaration(const std::string& text)
{
    std::optional<std::string> line = text;
    std::string def;
    std::string kind;
    std::string name;
    std::string reference;
    NextToken(line, kDeclarationDelimiters, def, 1);
    NextToken(line, kDeclarationDelimiters, kind, 1);
    NextToken(line, kDeclarationDelimiters, name, 1);
    NextToken(line, kDeclarationDelimiters, reference, 1);
    int count = 1;
    bool numbered = false;
    // The word nvar asks for numbered copies: a count of 3 and the name "g" declare g0, g1 and g2.
    // Name and reference are emptied before the second reading because NextToken leaves them
    // unchanged when it finds nothing.
    if (name == "nvar") {
        numbered = true;
        count = std::max(0, std::atoi(reference.c_str()));
        name.clear();
        reference.clear();
        NextToken(line, kNameDelimiters, name, 1);
        NextToken(line, kNameDelimiters, reference, 1);
    }
    // A line without a reference declares nothing and is not an error.
    if (reference.empty())
        return 0;
    int code = 0;
    if (EqualNoCase(kind, "generator")) {
        code = 1;
    } else if (EqualNoCase(kind, "instrument")) {
        // The reference is looked up among the instruments read so far, so the instrument block
        // has to come before the declaration; otherwise the kind stays 0.
        for (const TactusInstrument& instrument : header_.instruments)
            if (EqualNoCase(instrument.name, reference))
                code = 2;
    }
    std::string declaredText;
    // Without a fifth token this is the short form, in which the reference also serves as the
    // text. The numeric suffix then goes to the reference, in the long form to the text.
    NextToken(line, kDeclarationDelimiters, declaredText, 1);
    if (declaredText.empty())
        ++shortFormCount_;
    // Comparing with the room that is left avoids the overflow that adding a huge count to the
    // size could cause. The check comes before the loop, so a count that is too large adds
    // nothing.
    if (count > kMaxDeclarations - static_cast<int>(declarations_.size()))
        return kHeaderError;
    for (int i = 0; i < count; ++i) {
        const std::string suffix = numbered ? std::to_string(i) : std::string();
        TactusDeclaration declaration;
        declaration.kind = code;
        declaration.name = name + suffix;
        declaration.text = declaredText.empty() ? reference : declaredText + suffix;
        declaration.reference = declaredText.empty() ? reference + suffix : reference;
        if (declaration.name.size() > TactusDeclaration::kNameSize ||
            declaration.text.size() > TactusDeclaration::kTextSize ||
            declaration.reference.size() > TactusDeclaration::kReferenceSize)
            return kHeaderError;
        declarations_.push_back(declaration);
    }
    return 0;
}

// Declared names come first and must match in case; instrument names ignore case. "Vox.volume"
// with a known Vox gives instrument "Vox", sub-name "volume" and kind 1, and a plain "Vox" gives
// kind 2. The spelling of the token is kept. On false the three outputs are untouched.
bool CTactusReader::ResolveInstrument(const std::string& token, std::string* instrument, std::string* subName,
                                      int* kind) const
{
    for (const TactusDeclaration& declaration : declarations_) {
        if (declaration.name == token) {
            *kind = declaration.kind;
            *subName = declaration.text;
            *instrument = declaration.kind == 1 ? declaration.reference : token;
            return true;
        }
    }
    const size_t dot = token.rfind('.');
    const std::string base = dot == std::string::npos ? token : token.substr(0, dot);
    for (const TactusInstrument& entry : header_.instruments) {
        if (EqualNoCase(entry.name, base)) {
            *instrument = base;
            *subName = dot == std::string::npos ? std::string() : token.substr(dot + 1);
            *kind = dot == std::string::npos ? 2 : 1;
            return true;
        }
    }
    return false;
}

void CTactusReader::ApplyHeaderChanges(double time)
{
    // Starts from the first change on every call, so the last one at or before the given time
    // wins. The loop stops at the first later change and therefore counts on changes_ being in
    // time order.
    for (const TactusHeaderChange& change : changes_) {
        if (change.time > time)
            break;
        if (change.code == 2)
            header_.resolution = static_cast<float>(change.value);
        else if (change.code == 3)
            header_.meterRatio = static_cast<float>(change.value);
        else if (change.code == 4)
            header_.scale = change.value;
    }
}

// ---- Reading the file ----------------------------------------------------------------------------------

bool CTactusReader::ReadLine(std::string* line)
{
    if (position_ >= text_.size())
        return false;
    // A last line without a line end is still delivered, and a line end at the very end adds no
    // empty line. The position may pass the end of the text by one, which the first test covers.
    size_t end = text_.find('\n', position_);
    if (end == std::string::npos)
        end = text_.size();
    *line = text_.substr(position_, end - position_);
    position_ = end + 1;
    if (!line->empty() && line->back() == '\r')
        line->pop_back();
    return true;
}

bool CTactusReader::ReadBlock(size_t start, std::string* block)
{
    // The search starts again at the beginning of the line that opened the block, because ReadLine
    // has already moved past that line. Setting the position behind the brace may move it back, so
    // text after the brace on the same line is read next as a line of its own.
    const size_t brace = text_.find('}', start);
    if (brace == std::string::npos || brace - start > kMaxEventLine)
        return false;
    *block = text_.substr(start, brace - start);
    SpacesForTabs(*block);
    position_ = brace + 1;
    return true;
}

int CTactusReader::ReadFile(const char* path)
{
    std::string text;
    if (!wholefile::Read(path, &text)) {
        header_ = TactusHeader();
        return kHeaderError;
    }
    return ReadText(text);
}

int CTactusReader::ReadText(const std::string& text)
{
    text_ = text;
    position_ = 0;
    header_ = TactusHeader();
    declarations_.clear();
    items_.clear();
    changes_.clear();
    cursor_ = 0;
    lineCounter_ = 0;
    int result = ParseHeaderPhase();
    // A header that ends properly but names no instrument is an error, since no event could be
    // resolved.
    if (result == 0 && header_.instruments.empty())
        result = kHeaderError;
    if (result == 0) {
        headerLines_ = lineCounter_;
        const int stream = ParseStream();
        // ParseStream returns 100 times the line count plus the error kind, counted from the start
        // of the file. With 5 header lines, an error of kind 4 on the first event line is 604 -
        // 600 = 4, and on the second 104. Items read before the error stay in the list.
        if (stream != 0)
            result = stream - 100 * (headerLines_ + 1);
    }
    ApplyHeaderChanges(0.0);
    text_.clear();
    return result;
}

int CTactusReader::ParseHeaderPhase()
{
    for (;;) {
        const size_t lineStart = position_;
        std::string line;
        if (!ReadLine(&line))
            return kHeaderError; // the file ends before its begin line
        ++lineCounter_;
        if (line.size() > kMaxHeaderLine)
            return kHeaderError;
        SpacesForTabs(line);
        if (line.empty()) {
            // Empty lines count too, and an empty hundredth line ends the header just as a begin
            // line would.
            if (lineCounter_ == 100)
                return 0;
            continue;
        }
        int result = 0;
        std::string block;
        // The first character decides: "/" and "p" lines are passed over, "b" ends the header, "I"
        // and "S" open braced blocks, and whatever else has to be a Def line.
        switch (line[0]) {
        case '/':
        case 'p':
            break;
        case 'b':
            return 0;
        case 'I':
            result = ReadBlock(lineStart, &block) ? ParseInstrumentBlock(block) : kHeaderError;
            break;
        case 'S':
            result = ReadBlock(lineStart, &block) ? ParseHeaderSection(block, 0.0, false) : kHeaderError;
            break;
        default: {
            std::optional<std::string> rest = line;
            std::string first;
            // The first token is read from a copy, because ParseDeclaration expects the whole line
            // and takes the Def token off itself.
            NextToken(rest, "; =", first, 1);
            result = EqualNoCase(first, "Def") ? ParseDeclaration(line) : kHeaderError;
            break;
        }
        }
        if (result != 0)
            return result;
    }
}

int CTactusReader::ParseStream()
{
    double previous = 0.0;
    std::optional<std::string> held;
    for (;;) {
        std::string line;
        // A line read ahead while joining is used here and counted now, so joined continuation
        // lines do not add to lineCounter_.
        if (held) {
            line = *held;
            held.reset();
        } else if (!ReadLine(&line)) {
            ++lineCounter_;
            return lineCounter_ * 100 + kInvalidTime; // the file ends before its end line
        }
        ++lineCounter_;
        if (line.size() > kMaxEventLine)
            return lineCounter_ * 100 + kInvalidValue;
        // An event may run over several lines: lines are joined with a blank until one starts with
        // "+", "t", "#", "/" or "e". A continuation therefore cannot begin with one of these
        // characters. Comment lines and the end line are not extended.
        if (!line.empty() && line[0] != '/' && line[0] != 'e') {
            std::string next;
            while (ReadLine(&next)) {
                if (!next.empty() && IsInSet(next[0], "+t#/e")) {
                    held = next;
                    break;
                }
                line += " " + next;
                if (line.size() > kMaxEventLine)
                    return lineCounter_ * 100 + kInvalidValue;
            }
        }
        // Any line that begins with "e" ends the stream, and the text behind it is not read.
        if (!line.empty() && line[0] == 'e')
            return 0;
        SpacesForTabs(line);
        if (line.empty() || line[0] == '/')
            continue;

        std::optional<std::string> rest = line;
        std::string timeToken;
        NextToken(rest, kTimeDelimiters, timeToken, 1);
        double time = 0.0;
        if (!ParseEventTime(timeToken, previous, &time))
            return lineCounter_ * 100 + kInvalidTime;
        // A relative time counts from the line before, even if that line added no item.
        previous = time;
        const int kind = ParseEventLine(rest, time);
        if (kind != 0)
            return lineCounter_ * 100 + kind;
    }
}

// "#" and "t" give times from the start, and a leading "+" adds them to the previous time. With a
// previous time of 2 at tempo 120, "#01:04" is 0.5, "+#01:04" is 2.5 and a lone "+" is 2.
bool CTactusReader::ParseEventTime(const std::string& token, double previous, double* time) const
{
    if (token.empty())
        return false;
    if (token[0] == '#')
        return ParseBeatTime(token, 0.0, time);
    if (token[0] == 't')
        return ParseClockTime(token, 0.0, time);
    if (token[0] != '+')
        return false;
    if (token.size() > 1 && token[1] == '#')
        return ParseBeatTime(token, previous, time);
    if (token.size() > 1 && token[1] == 't')
        return ParseClockTime(token, previous, time);
    *time = previous;
    return true;
}

int CTactusReader::ParseEventLine(std::optional<std::string> line, double time)
{
    std::string instrumentToken;
    // The instrument is named once per line and applies to the keys that follow; a line without
    // keys is accepted and adds nothing.
    const int more = NextToken(line, kNameDelimiters, instrumentToken, 1);
    if (instrumentToken == "Score_Info") {
        ParseHeaderSection(line, time, true);
        return 0;
    }
    if (!more)
        return 0;
    for (;;) {
        std::string key;
        if (!NextToken(line, kKeyDelimiters, key, 1))
            return 0; // a key without a value ends the line
        // This test has to come before the keyword lookup, because Score_Info is also in the
        // keyword table and would become an item there.
        if (key == "Score_Info") {
            ParseHeaderSection(line, time, true);
            return 0;
        }
        auto item = std::make_unique<TactusItem>();
        if (!ResolveInstrument(instrumentToken, &item->instrument, &item->subName, &item->instrumentKind))
            return kInvalidInstrument;
        // The underscore must go before the lookup, since the table holds the plain names:
        // "_Loudness" becomes Loudness with sticky set to 1.
        if (key[0] == '_') {
            key.erase(0, 1);
            item->sticky = 1;
        }
        item->keyIndex = LookupKeyword(key);
        if (item->keyIndex < 0)
            return kInvalidParameter;
        item->valueType = GetValueType(item->keyIndex);
        const int error = ReadValue(line, item.get(), time);
        if (error != 0)
            return error;
        item->time = time;
        // Counts event lines from 1, so items from the same line share the number; joined lines
        // count as one.
        item->position = lineCounter_ - headerLines_;
        items_.push_back(std::move(item));
        // ReadValue leaves no line once the last value has been taken, which ends the loop here.
        if (!line)
            return 0;
    }
}

// Takes one value off the line and may change the value type of the item, so that receivers find a
// number under type 1 and an integer under type 4 however the text was written.
int CTactusReader::ReadValue(std::optional<std::string>& line, TactusItem* item, double eventTime) const
{
    std::string token;
    switch (item->valueType) {
    case 1:
    case 4:
    case 6:
        NextToken(line, kTimeDelimiters, token, 1);
        if (token.empty())
            return kInvalidValue;
        if (item->valueType == 1)
            item->number = std::atof(token.c_str());
        else
            item->integer = std::atoi(token.c_str());
        return 0;
    case 3:
        return ReadEnvelope(line, item);
    case 5: {
        SkipSpaces(line);
        if (!line || line->empty() || (*line)[0] != '"')
            return kInvalidValue;
        // The text runs to the next double quote; two double quotes inside it stand for one.
        item->text.clear();
        size_t from = 1;
        size_t close = std::string::npos;
        // For the text "a""b" in the file, the first round adds a and a quote and moves past the
        // pair, and the second adds b and stops. A text without its closing quote is an error.
        for (;;) {
            close = line->find('"', from);
            if (close == std::string::npos)
                return kInvalidValue;
            item->text.append(*line, from, close - from);
            if (close + 1 >= line->size() || (*line)[close + 1] != '"')
                break;
            item->text.push_back('"');
            from = close + 2;
        }
        if (close + 1 < line->size())
            line = line->substr(close + 1);
        else
            line.reset();
        return 0;
    }
    case 8: {
        NextToken(line, kTimeDelimiters, token, 1);
        // The key reader drops one delimiter, so a colon may still stand before the value.
        // ":#01:04" loses it here, and a colon standing alone leaves the token empty, so the next
        // token is read.
        if (!token.empty() && token[0] == ':')
            token.erase(0, 1);
        if (token.empty())
            NextToken(line, kTimeDelimiters, token, 1);
        double value = 0.0;
        bool ok = false;
        if (!token.empty() && token[0] == '#')
            ok = ParseBeatTime(token, 0.0, &value);
        else if (!token.empty() && token[0] == 't')
            ok = ParseClockTime(token, 0.0, &value);
        else if (token.size() > 1 && token[0] == '+' && token[1] == '#')
            ok = ParseBeatTime(token, eventTime, &value);
        else if (token.size() > 1 && token[0] == '+' && token[1] == 't')
            ok = ParseClockTime(token, eventTime, &value);
        // A plain number such as "0.5" ends here as an invalid time: the value has to start with
        // "#", "t" or a "+" followed by one of them.
        if (!ok)
            return kInvalidTime;
        item->valueType = 1;
        item->number = value;
        return 0;
    }
    case 9:
    case 10: {
        NextToken(line, kTimeDelimiters, token, 1);
        if (token.empty())
            return kInvalidValue;
        int relative = 0;
        item->number = item->valueType == 9 ? ParseFrequency(token, &relative) : ParseDynamic(token);
        item->valueType = 1;
        return 0;
    }
    case 12: {
        SkipSpaces(line);
        NextToken(line, kTimeDelimiters, token, 1);
        const int number = ParseNoteNumber(token);
        if (number == 0)
            return kInvalidValue;
        item->valueType = 4;
        item->integer = number;
        return 0;
    }
    default:
        return 0; // 11: no value
    }
}

// Reads either one bare number or a bracketed list of position and value pairs. "[0 0.2 1 0.8]"
// gives the points (0, 0.2) and (1, 0.8), and "[]" gives an envelope without points.
int CTactusReader::ReadEnvelope(std::optional<std::string>& line, TactusItem* item) const
{
    SkipSpaces(line);
    if (!line || line->empty())
        return kInvalidEnvelope;
    item->envelope = std::make_unique<CEnvelope>();
    CEnvelope* envelope = item->envelope.get();
    ConfigureEnvelope(envelope);
    std::vector<double> numbers;
    if ((*line)[0] != '[') {
        std::string token;
        NextToken(line, kTimeDelimiters, token, 1);
        if (token.empty())
            return kInvalidEnvelope;
        // A bare value goes through atof, so a word that is no number gives 0, while inside
        // brackets it is an error.
        numbers.push_back(std::atof(token.c_str()));
    } else {
        bool closed = false;
        while (!closed) {
            if (!line)
                return kInvalidEnvelope; // no "]"
            std::string token;
            NextToken(line, kEnvelopeDelimiters, token, 1);
            if (token.empty()) {
                // NextToken keeps a line that is empty or a single delimiter, so without this
                // reset the loop would run forever on a list that has no closing bracket.
                line.reset(); // only a delimiter was left
                continue;
            }
            if (token.back() == ']') {
                closed = true;
                token.pop_back();
                // A bracket standing alone after a blank leaves nothing to convert and simply ends
                // the list.
                if (token.empty())
                    break;
            }
            double value = 0.0;
            if (!ParseNumber(token, &value) || static_cast<int>(numbers.size()) >= kMaxEnvelopeNumbers)
                return kInvalidEnvelope;
            numbers.push_back(value);
        }
    }
    // One number makes a flat envelope from 0 to 1. This has to be tested before the parity check,
    // which would refuse it as an odd count.
    if (numbers.size() == 1) {
        envelope->AddPoint(0.0, static_cast<float>(numbers[0]));
        envelope->AddPoint(1.0, static_cast<float>(numbers[0]));
    } else if (numbers.size() % 2 != 0) {
        return kInvalidEnvelope;
    } else {
        for (size_t i = 0; i < numbers.size(); i += 2)
            envelope->AddPoint(numbers[i], static_cast<float>(numbers[i + 1]));
    }
    return 0;
}

// ---- Seeking over the items ----------------------------------------------------------------------------

int CTactusReader::CountItemsInRange(double from, double to) const
{
    // -1 means that there are no items or that the range starts after the last one; 0 means that
    // the range is empty though it starts no later than that. The end is exclusive: with items at
    // 1, 2 and 3, the range 1 to 3 counts two.
    if (items_.empty() || from > items_.back()->time)
        return -1;
    return static_cast<int>(std::count_if(
        items_.begin(), items_.end(), [from, to](const auto& item) { return from <= item->time && item->time < to; }));
}

int CTactusReader::SelectItemsInRange(double from, double to, std::vector<const TactusItem*>* out, int start)
{
    if (start < 0)
        start = 0;
    // The first start entries of the caller's list are kept, or filled up with nulls when there
    // are fewer, and the selection replaces what stood behind them. The pointers stay owned by
    // items_, so the next ReadText makes them invalid.
    if (out->size() < static_cast<size_t>(start))
        out->resize(static_cast<size_t>(start), nullptr);
    out->resize(static_cast<size_t>(start));
    int selected = 0;
    for (const auto& item : items_) {
        if (from <= item->time && item->time < to) {
            out->push_back(item.get());
            ++selected;
        }
    }
    cursor_ = selected;
    if (const TactusItem* item = GetItem(cursor_))
        ApplyHeaderChanges(item->time);
    return selected;
}

// The header changes are applied before the item is returned, so header_ suits its time when the
// caller looks at it. At the end the cursor stays where it is.
const TactusItem* CTactusReader::NextItem()
{
    const TactusItem* item = GetItem(cursor_);
    if (!item)
        return nullptr;
    ApplyHeaderChanges(item->time);
    ++cursor_;
    return item;
}

// Returns the item under the cursor and then steps back, so right after NextItem it gives the item
// behind the one just returned.
const TactusItem* CTactusReader::PreviousItem()
{
    const TactusItem* item = GetItem(cursor_);
    if (!item)
        return nullptr;
    ApplyHeaderChanges(item->time);
    --cursor_;
    return item;
}

// Goes to the first item strictly later than t: with items at 1, 2 and 3, a time of 2 leads to the
// item at 3. When there is none, the cursor stays and a notice is written.
void CTactusReader::SeekTime(double t)
{
    for (int i = 0; i < GetItemCount(); ++i) {
        if (items_[static_cast<size_t>(i)]->time > t) {
            cursor_ = i;
            return;
        }
    }
    scorelog::Write(scorelog::Stream::Out, "Not a correct time\n");
}
