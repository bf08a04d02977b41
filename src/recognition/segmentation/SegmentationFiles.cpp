/*
 * Reads transcription, segmentation and articulation marker files into records, and writes the
 * last two. Each file reader loads the whole text and hands it to a Parse function that also works
 * on text already in memory. The two line-based parsers pass a lambda to ForEachLine, and the
 * lambda's captured variables remember which part of the file has been reached. ScanFloat and
 * ScanName move the caller's cursor only on success, so calls can be chained with && along one
 * line. Articulations are stored as indices into the phoneme list, so that list has to be read
 * before them.
 */
#include "recognition/segmentation/SegmentationFiles.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string_view>

#include "platform/TextIn.h"
#include "platform/TextOut.h"

namespace {

// A fixed set, independent of the locale. It also takes negative char values, which std::isspace
// does not allow.
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Each line of text (split at line feeds, one trailing carriage return removed) that is not empty and
// does not begin with a carriage return.
void ForEachLine(std::string_view text, const std::function<void(std::string_view)>& visit)
{
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // The last line may lack a line feed; it then runs to the end of the text, and start = end
        // + 1 ends the loop.
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty() && line.front() != '\r')
            visit(line);
        start = end + 1;
    }
}

// Blank-separated names (only ' ' separates); each cut to maxLength characters; at most maxCount.
std::vector<std::string> SplitNames(std::string_view text, std::size_t maxCount, std::size_t maxLength)
{
    std::vector<std::string> names;
    std::size_t i = 0;
    while (i < text.size() && names.size() < maxCount) {
        while (i < text.size() && text[i] == ' ')
            ++i;
        const std::size_t start = i;
        while (i < text.size() && text[i] != ' ')
            ++i;
        // Trailing blanks leave i == start at the end of the text, so they add no empty name.
        if (i > start)
            names.emplace_back(text.substr(start, std::min(i - start, maxLength)));
    }
    return names;
}

// "%d": blanks, sign, digits; false when no digit follows. Clamped to the int range.
bool ScanInt(std::string_view text, int* value)
{
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i >= text.size() || text[i] < '0' || text[i] > '9')
        return false;
    long long n = 0;
    // Capping at INT_MAX + 1 on each digit keeps n * 10 far inside long long however many digits
    // follow. The extra one lets a negative number still reach INT_MIN.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        n = std::min<long long>(n * 10 + (text[i] - '0'), static_cast<long long>(INT_MAX) + 1);
    n = negative ? -n : n;
    *value = static_cast<int>(std::clamp<long long>(n, INT_MIN, INT_MAX));
    return true;
}

// Needs at least one name, since names[0] is read unchecked; ParseTranscription calls it only when
// the brackets held two or more.
void LogBracketed(platform::TextOut* log, const std::vector<std::string>& names)
{
    if (!log)
        return;
    log->printf("    ERROR: failed to extract articulation [ %s ", names[0].c_str());
    for (std::size_t i = 1; i < names.size(); ++i)
        log->printf("- %s", names[i].c_str());
    log->printf(" ]\n");
}

// One articulation line (brackets present). True when recorded.
bool ReadArticulationLine(std::string_view line, Transcription* out, bool* bracketedMessage,
                          std::vector<std::string>* names)
{
    *bracketedMessage = false;
    // Takes the first ']' and the nearest '[' before it, so "[a] [b]" is read as "a", with the
    // rest of the line left for the number.
    const std::size_t close = line.find(']');
    const std::size_t open = close == std::string_view::npos ? line.rfind('[') : line.rfind('[', close);
    if (close == std::string_view::npos || open == std::string_view::npos || open >= close || close == open + 1)
        return false;
    *names = SplitNames(line.substr(open + 1, close - open - 1), 5, Transcription::kMaxName);
    if (names->empty())
        return false;
    *bracketedMessage = names->size() > 1;
    // ScanInt leaves the value alone when no digit follows the bracket, so a line without a number
    // means the first occurrence.
    int occurrence = 1;
    ScanInt(line.substr(close + 1), &occurrence);
    const int count = out->GetPhonemeCount();
    const int k = static_cast<int>(names->size());
    if (occurrence < 1 || occurrence >= count)
        return false;
    // Slides a window of k names over the phoneme list and counts the matches. With "h a l a h a l
    // a" and "[a l] 2", j = 1 is the first match and j = 5 the second, so begin 5 and end 6 are
    // stored. Names on both sides were cut to the same length, so long ones still compare equal.
    int matches = 0;
    for (int j = 0; j + 1 < count && j + k - 1 < count; ++j) {
        bool match = true;
        for (int m = 0; m < k && match; ++m)
            match = out->phonemes[static_cast<std::size_t>(j + m)] == (*names)[static_cast<std::size_t>(m)];
        if (match && ++matches == occurrence) {
            out->articulationBegin[static_cast<std::size_t>(out->articulationCount)] = j;
            out->articulationEnd[static_cast<std::size_t>(out->articulationCount)] = j + k - 1;
            ++out->articulationCount;
            return true;
        }
    }
    return false;
}

std::string FileText(const std::string& path, bool* ok)
{
    std::string text;
    *ok = platform::TextIn::readAll(path, &text);
    return text;
}

} // namespace

// The index arrays have no initialiser of their own; the constructor relies on this call to fill
// them with -1.
void Transcription::Clear()
{
    phonemes.clear();
    articulationCount = 0;
    articulationBegin.fill(-1);
    articulationEnd.fill(-1);
}

// On failure both the cursor and the value stay as they were. Parsing stops at the first character
// that is not part of the number: "1.5x" gives 1.5 and leaves the cursor on "x".
bool ScanFloat(const char** text, float* value)
{
    const char* p = *text;
    while (*p && IsSpace(*p))
        ++p;
    const char* start = p;
    // std::from_chars does not accept a leading '+', so the sign is taken off here and applied
    // after parsing.
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    const char* end = p;
    while (*end && !IsSpace(*end))
        ++end;
    double parsed = 0.0;
    const auto [stop, error] = std::from_chars(p, end, parsed, std::chars_format::general);
    if (error != std::errc() || stop == p || (stop - start == 1 && (*start == '+' || *start == '-')))
        return false;
    if (negative)
        parsed = -parsed;
    // A double beyond the float range has no defined conversion to float, so "1e39" becomes
    // infinity explicitly. Callers that need a usable number test std::isfinite themselves.
    if (std::isfinite(parsed) && std::fabs(parsed) > FLT_MAX)
        parsed = parsed > 0 ? INFINITY : -INFINITY;
    *value = static_cast<float>(parsed);
    *text = stop;
    return true;
}

// A token that is too long is refused, not cut, and the cursor then stays in front of it.
bool ScanName(const char** text, std::string* name, int maxLength)
{
    const char* p = *text;
    while (*p && IsSpace(*p))
        ++p;
    const char* start = p;
    while (*p && !IsSpace(*p))
        ++p;
    if (p == start || p - start > maxLength)
        return false;
    name->assign(start, p);
    *text = p;
    return true;
}

int ParseTranscription(const std::string& text, const std::string& fileName, Transcription* out, platform::TextOut* log)
{
    out->Clear();
    bool listRead = false;
    int lineNumber = 0;
    ForEachLine(text, [&](std::string_view line) {
        if (line.front() == '/')
            return;
        if (!listRead) {
            out->phonemes = SplitNames(line, Transcription::kMaxPhonemes, Transcription::kMaxName);
            listRead = true;
            lineNumber = 1;
            return;
        }
        // Keeps the index written by ReadArticulationLine inside the 100 slots. A first line of
        // blanks alone still counts as the phoneme list, so nothing after it is used and the
        // result is 1.
        if (out->phonemes.empty() || out->articulationCount >= Transcription::kMaxArticulations)
            return;
        if (line.find('[') == std::string_view::npos && line.find(']') == std::string_view::npos)
            return;
        // Counts the phoneme list as 1 and then only lines with a bracket, so the number in the
        // message can differ from the line's position in the file.
        ++lineNumber;
        bool bracketed = false;
        std::vector<std::string> names;
        if (ReadArticulationLine(line, out, &bracketed, &names))
            return;
        // Two or more names are logged by name; a single name or unreadable brackets are logged by
        // file and line number.
        if (bracketed)
            LogBracketed(log, names);
        else if (log)
            log->printf("    ERROR: Failed to extract articulation in file %s line %d\n", fileName.c_str(), lineNumber);
    });
    return out->phonemes.empty() ? 1 : 0;
}

int ReadTranscriptionFile(const std::string& folder, const std::string& fileName, Transcription* out,
                          platform::TextOut* log)
{
    out->Clear();
    const std::string path = folder + fileName;
    bool ok = false;
    const std::string text = FileText(path, &ok);
    if (!ok)
        return 1;
    if (text.empty()) {
        if (log)
            log->printf("    ERROR: transcription file %s has size 0\n", path.c_str());
        return 1;
    }
    return ParseTranscription(text, fileName, out, log);
}

// The "nPhonemes" count is not used; the entries come from the data lines alone. A text without
// the rule line gives an empty list and still returns 0.
int ParseSegmentation(const std::string& text, PhonemeSegmentList* list)
{
    static const std::string kRule(51, '=');
    list->revised = 0;
    list->entries.clear();
    bool inData = false;
    int dataLine = 0;
    ForEachLine(text, [&](std::string_view line) {
        if (!inData) {
            if (line == "REVISED!")
                list->revised = 1;
            else if (line == kRule)
                inData = true;
            return;
        }
        // A line of blanks alone uses up one of the 999 places, while an empty line never gets
        // here.
        if (++dataLine > PhonemeSegmentList::kMaxEntries)
            return;
        // "%s %f %f" as into the record: every line with a name is an entry, so the later ones keep their
        // places. A longer name keeps its first 23 characters; a time that does not parse to a finite
        // number stays 0, and so does the one after it.
        const std::string copy(line);
        const char* p = copy.c_str();
        while (*p && IsSpace(*p))
            ++p;
        const char* word = p;
        while (*p && !IsSpace(*p))
            ++p;
        if (p == word)
            return; // blanks only: no name, no entry
        PhonemeSegment entry;
        // The cursor already stands behind the whole word, so the cut-off part of a long name is
        // not taken for the begin time.
        entry.name.assign(word, std::min<std::size_t>(static_cast<std::size_t>(p - word), PhonemeSegment::kMaxName));
        float begin = 0.0f, end = 0.0f;
        // The end is read only after a good begin: "a x 2.0" gives 0 and 0, while "a 1.5 x" gives
        // 1.5 and 0.
        if (ScanFloat(&p, &begin) && std::isfinite(begin)) {
            entry.begin = begin;
            if (ScanFloat(&p, &end) && std::isfinite(end))
                entry.end = end;
        }
        list->entries.push_back(std::move(entry));
    });
    return 0;
}

int ReadSegmentationFile(const std::string& path, PhonemeSegmentList* list)
{
    list->revised = 0;
    list->entries.clear();
    bool ok = false;
    const std::string text = FileText(path, &ok);
    if (!ok)
        return 1;
    return ParseSegmentation(text, list);
}

// The revised argument alone decides the first line; list.revised is not consulted. Times are
// written with six decimals, so finer detail is lost on a round trip.
int WriteSegmentationFile(const std::string& path, const PhonemeSegmentList& list, int revised)
{
    platform::TextOut out;
    if (!out.replace(path))
        return 1;
    if (revised)
        out.write("REVISED!\n");
    out.printf("nPhonemes %d\n", list.GetCount());
    out.write("phoneme\t\tBeginTime\t\tEndTime\n");
    // Must stay equal to kRule in ParseSegmentation, which compares the whole line; with another
    // length the entries would not be found again.
    out.write(std::string(51, '=') + "\n");
    for (const PhonemeSegment& entry : list.entries)
        out.printf("%s\t\t%f\t\t%f\n", entry.name.c_str(), entry.begin, entry.end);
    return out.close() ? 0 : 1;
}

std::string ArticulationMarkerPath(const std::string& base, int index)
{
    return base + ".db" + std::to_string(index);
}

float NoPitchMarker()
{
    return -FLT_MAX;
}

int WriteArticulationMarker(const std::string& path, float pitch)
{
    platform::TextOut out;
    if (!out.replace(path))
        return 1;
    out.printf("pitch %f", static_cast<double>(pitch));
    return out.close() ? 0 : 1;
}

// The keyword can be any word, as its text is not compared. Passing the text's own size as the
// limit means its length never causes a refusal.
int ParseArticulationMarker(const std::string& text, float* pitch)
{
    const char* p = text.c_str();
    std::string keyword;
    float value = 0.0f;
    if (!ScanName(&p, &keyword, static_cast<int>(text.size())) || !ScanFloat(&p, &value) || !std::isfinite(value))
        return 2;
    *pitch = value;
    return 0;
}

int ReadArticulationMarker(const std::string& path, float* pitch)
{
    bool ok = false;
    const std::string text = FileText(path, &ok);
    if (!ok)
        return 1;
    return ParseArticulationMarker(text, pitch);
}

int CountAddedArticulations(const std::string& base, int count)
{
    int added = 0;
    for (int i = 0; i < count; ++i) {
        float pitch = 0.0f;
        // A missing or unreadable marker is not counted. One holding the lowest float parses well
        // but is not greater than itself, so the strict comparison leaves it out.
        if (ReadArticulationMarker(ArticulationMarkerPath(base, i), &pitch) == 0 && pitch > NoPitchMarker())
            ++added;
    }
    return added;
}

// Digits are joined across other characters, so "ab12c3" equals 123 and the name becomes "ab". The
// name is cut even when the number differs and 1 is returned.
int NameEndsWithNumber(char* name, int length, int number)
{
    if (!name || length <= 0)
        return 1;
    long long digits = 0;
    bool found = false;
    char* firstDigit = nullptr;
    for (int i = 0; i < length && name[i]; ++i) {
        if (name[i] < '0' || name[i] > '9')
            continue;
        if (!firstDigit)
            firstDigit = name + i;
        found = true;
        // The cap lies one above INT_MAX, so an overlong run of digits cannot equal any int.
        digits = std::min<long long>(digits * 10 + (name[i] - '0'), static_cast<long long>(INT_MAX) + 1);
    }
    // Cut only after the loop, because a terminator written earlier would hide the cut from nobody
    // but could end a later scan of the remaining digits.
    if (firstDigit)
        *firstDigit = '\0';
    return found && digits == number ? 0 : 1;
}
