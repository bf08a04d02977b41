#include "core/ParamFile.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <vector>

#include "core/ChartDB.h"
#include "core/NumberConversion.h"
#include "core/ParamKeywords.h"
#include "core/ParamSetList.h"
#include "core/WholeFile.h"
#include "platform/MessageSink.h"

namespace {

// Splits text into lines at line feeds; a last line without a line feed is a line too.
std::vector<std::string_view> SplitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::vector<std::string_view> SplitTokens(std::string_view line, std::string_view separators)
{
    std::vector<std::string_view> tokens;
    std::size_t pos = line.find_first_not_of(separators);
    while (pos != std::string_view::npos) {
        std::size_t end = line.find_first_of(separators, pos);
        if (end == std::string_view::npos)
            end = line.size();
        tokens.push_back(line.substr(pos, end - pos));
        pos = line.find_first_not_of(separators, end);
    }
    return tokens;
}

// The position of the first byte that no text file holds (a NUL or another control character than
// tab, line end, vertical tab and form feed), or npos.
std::size_t FindBinaryByte(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r')
            return i;
    }
    return std::string_view::npos;
}

// A line that ends a block or section: empty, or starting with a carriage return.
bool IsBlankLine(std::string_view line)
{
    return line.empty() || line.front() == '\r';
}

// ---- singer definition files ----

constexpr std::string_view kDefinitionSeparators(".,; =\r\n", 7);

// Calls onLine(section, tokens) for every line inside a section of the definition text.
// headers[i] opens section i; a section ends at an empty line; ";" starts a comment line.
template <typename OnLine>
void ScanSections(std::string_view text, const std::vector<std::string_view>& headers, OnLine onLine)
{
    int section = -1;
    for (std::string_view line : SplitLines(text)) {
        if (IsBlankLine(line)) {
            section = -1;
            continue;
        }
        if (line.front() == ';')
            continue;
        if (section < 0) {
            for (std::size_t i = 0; i < headers.size(); ++i) {
                if (line == headers[i])
                    section = static_cast<int>(i);
            }
            continue;
        }
        const std::vector<std::string_view> tokens = SplitTokens(line, kDefinitionSeparators);
        if (!tokens.empty())
            onLine(section, tokens);
    }
}

int TokenNumber(const std::vector<std::string_view>& tokens, std::size_t index)
{
    return index < tokens.size() ? TruncateToInt(ParseNumber(tokens[index])) : 0;
}

std::string DefinitionFileName(std::string_view name)
{
    return std::string(name) + ".def";
}

// "[Common]" and "[SingerDB]" sections of the main definition file.
void ParseMainDefinition(std::string_view text, CChartDB* db)
{
    enum { kCommon, kSingerDB };
    ScanSections(text, {"[Common]", "[SingerDB]"}, [db](int section, const std::vector<std::string_view>& tokens) {
        if (section == kSingerDB) {
            if (db->AppendEntry() != 0)
                return;
            const std::string file = tokens.size() > 2 ? DefinitionFileName(tokens[2]) : std::string();
            db->GetCurrentEntry()->SetAll(3, 0, TokenNumber(tokens, 0), TokenNumber(tokens, 1), nullptr, nullptr,
                                          tokens.size() > 2 ? file.c_str() : nullptr);
            return;
        }
        int kind = 0;
        std::string_view name;
        for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
            if (tokens[i] == "MusicalDB" || tokens[i] == "OstrelDB") {
                kind = tokens[i] == "MusicalDB" ? 4 : 5;
                name = tokens[++i];
            }
        }
        if (kind == 0 || db->AppendEntry() != 0)
            return;
        const std::string file = DefinitionFileName(name);
        db->GetCurrentEntry()->SetAll(kind, 0, 0, 0, nullptr, nullptr, file.c_str());
    });
}

// ---- parameter files ----

constexpr std::string_view kParamSeparators(" ;=\r\n", 5);
// Sample-array parameters are indexed by number. A file may address entries up to this index
// (the arrays hold a few hundred) and fill at most kMaxFilledPerLine entries per line by
// interpolation, so that no line can ask for a huge array or an endless loop.
constexpr double kMaxSampleIndex = 65535.0;
constexpr double kMaxFilledPerLine = 1 << 20;

// The last value of a text line, after the keyword. A value that starts with a double quote runs
// to the closing quote, in which \\, \", \n and \r stand for a backslash, a quote, a line feed
// and a carriage return; any other value (an unclosed quote too) ends at a separator.
std::string LastTextValue(std::string_view line, std::string_view keyword)
{
    std::string value;
    std::size_t pos = static_cast<std::size_t>(keyword.data() + keyword.size() - line.data());
    while ((pos = line.find_first_not_of(kParamSeparators, pos)) != std::string_view::npos) {
        value.clear();
        if (line[pos] == '"') {
            std::size_t i = pos + 1;
            for (; i < line.size() && line[i] != '"'; ++i) {
                const char next = i + 1 < line.size() ? line[i + 1] : '\0';
                if (line[i] != '\\' || (next != '\\' && next != '"' && next != 'n' && next != 'r')) {
                    value += line[i];
                    continue;
                }
                value += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
                ++i;
            }
            if (i < line.size()) {
                pos = i + 1;
                continue;
            }
        }
        const std::size_t end = std::min(line.find_first_of(kParamSeparators, pos), line.size());
        value.assign(line.substr(pos, end - pos));
        pos = end;
    }
    return value;
}

// The set being filled, through the setters of its class.
struct CurrentSet {
    CSmsAnalysisParams* analysis;
    CSynthesisParams* synthesis;

    void SetParameter(unsigned id, float value, double time) const
    {
        if (analysis)
            analysis->SetParameter(id, value, static_cast<float>(time));
        else if (synthesis)
            synthesis->SetParameter(id, value, time);
    }
    void SetString(unsigned id, std::string_view text) const
    {
        const std::string copy(text);
        if (analysis)
            analysis->SetString(id, copy.c_str());
        else if (synthesis)
            synthesis->SetString(id, copy.c_str());
    }
    bool IsSampleArray(unsigned id) const
    {
        const CEnvelope* envelope = nullptr;
        if (analysis)
            analysis->GetEnvelope(id, &envelope);
        else if (synthesis)
            synthesis->GetEnvelope(id, &envelope);
        return envelope && envelope->IsSampleArray();
    }
};

CurrentSet GetCurrentSet(const CParamSetList& list)
{
    const int index = list.GetCurrentIndex();
    return {list.GetAnalysisSet(index), list.GetSynthesisSet(index)};
}

// The values of an envelope or list line as floats; false when one is not a finite float.
bool ReadNumbers(const std::vector<std::string_view>& tokens, std::vector<float>* numbers)
{
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        const double value = ParseNumber(tokens[i]);
        if (!std::isfinite(value) || std::fabs(value) > FLT_MAX)
            return false;
        numbers->push_back(static_cast<float>(value));
    }
    return true;
}

// Indices of sample arrays: within reach and with a bounded amount of interpolation.
bool IndicesInReach(const std::vector<float>& times, bool interpolated)
{
    double filled = 0.0;
    for (std::size_t i = 0; i < times.size(); ++i) {
        if (std::fabs(times[i]) > kMaxSampleIndex && times[i] != CEnvelope::kWholeEnvelope)
            return false;
        if (interpolated && i + 1 < times.size() && times[i + 1] - times[i] > 1.0f)
            filled += times[i + 1] - std::trunc(times[i]);
    }
    return filled <= kMaxFilledPerLine;
}

// A number as the reader reads it back exactly: whole numbers as integers, others in the
// shortest form that round-trips through a float (what the reader parses values into), or
// through a double where the value is not a float.
std::string FormatParamNumber(double value)
{
    char buffer[64];
    std::to_chars_result result;
    if (std::trunc(value) == value && std::fabs(value) < 1e15)
        result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(value));
    else if (static_cast<double>(static_cast<float>(value)) == value)
        result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(value));
    else
        result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// A text value as one token of a parameter line: as it stands, or in double quotes with
// backslash escapes when it is empty, holds a separator or a line end, or starts with a quote.
std::string FormatParamText(const std::string& text)
{
    if (!text.empty() && text.find_first_of(kParamSeparators) == std::string::npos && text.front() != '"')
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        switch (c) {
        case '\\':
        case '"':
            quoted += '\\';
            quoted += c;
            break;
        case '\n':
            quoted += "\\n";
            break;
        case '\r':
            quoted += "\\r";
            break;
        default:
            quoted += c;
        }
    }
    return quoted + '"';
}

// The lines of an envelope parameter: its keyword and pairs of x and value (index and value for
// a sample array), a point list written from x = 0 to x = 1. Long curves continue on further
// lines of the same keyword, which the reader adds to the first, so no line grows beyond what
// the format allows.
void AppendEnvelopeLines(std::string* out, const std::string& keyword, const CEnvelope& envelope)
{
    constexpr int kPairsPerLine = 64;
    const bool samples = envelope.IsSampleArray();
    const int count = samples ? envelope.GetSampleCount() : envelope.GetPointCount();
    int j = 0;
    do {
        *out += keyword;
        for (int k = 0; k < kPairsPerLine && j < count; ++k, ++j) {
            double x = j;
            float y = 0.0f;
            if (samples) {
                y = envelope.GetValueAt(j);
            } else {
                envelope.GetPoint(j, &x, &y);
                x = j == 0 ? 0.0 : j == count - 1 ? 1.0 : x;
            }
            *out += ' ' + FormatParamNumber(x) + ' ' + FormatParamNumber(y);
        }
        *out += '\n';
    } while (j < count);
}

// Every parameter of the set that differs from its default, in id order: envelopes that are no
// longer untouched, scalars whose value differs from a default set's and texts that are not empty.
template <typename Set> int WriteParams(const Set* set, std::FILE* file)
{
    if (!set || !file)
        return 2;
    const Set defaults;
    std::string out;
    for (unsigned id = 0; id < static_cast<unsigned>(Set::kParamCount); ++id) {
        const typename Set::Descriptor& row = *Set::GetDescriptor(id);
        const std::string keyword = DecodeParamKeyword(row.keyword);
        if (row.IsEnvelope()) {
            const CEnvelope* envelope = nullptr;
            if (!set->IsUntouched(id) && set->GetEnvelope(id, &envelope) == 0)
                AppendEnvelopeLines(&out, keyword, *envelope);
        } else if (row.type == kParamScalar) {
            const double value = ReadParamScalar(*set, row);
            if (value != ReadParamScalar(defaults, row))
                out += keyword + ' ' + FormatParamNumber(value) + '\n';
        } else {
            std::string text;
            if (set->GetString(id, &text) == 0)
                out += keyword + ' ' + FormatParamText(text) + '\n';
        }
    }
    // A file that does not take the text is a failed save, not a success.
    return std::fputs(out.c_str(), file) < 0 || std::fflush(file) != 0 ? 1 : 0;
}

} // namespace

CParamFile::CParamFile(const char* path, int kind) : kind_(kind), path_(path ? path : "")
{
}

int CParamFile::ReadText(std::string* text) const
{
    return ReadTextFrom(text, path_.c_str());
}

int CParamFile::ReadTextFrom(std::string* text, const char* path) const
{
    if (!text || !path)
        return 1;
    text->clear();
    std::string bytes;
    if (!wholefile::Read(path, &bytes)) {
        platform::ShowFormattedMessage("wrong score file: %s\n", path);
        return 1;
    }
    // As a text-mode read: carriage-return/line-feed pairs arrive as line feeds.
    text->reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            continue;
        text->push_back(bytes[i]);
    }
    return 0;
}

int CParamFile::ReadChartDB(CChartDB* db) const
{
    if (!db || kind_ != 1)
        return 1;
    std::string text;
    if (ReadText(&text) != 0)
        return 1;
    ParseMainDefinition(text, db);

    // "Singer.def": every header line "[X]" names a singer database folder X.
    int singerListResult = 0;
    if (ReadTextFrom(&text, "Singer.def") != 0) {
        singerListResult = 1;
    } else {
        for (std::string_view line : SplitLines(text)) {
            if (line.empty() || line.front() != '[')
                continue;
            if (line.size() >= 256) {
                singerListResult = 1;
                break;
            }
            if (db->AppendEntry() != 0)
                continue;
            const std::string folder(line.size() >= 2 ? line.substr(1, line.size() - 2) : std::string_view());
            const std::string root = folder + ".dat";
            db->GetCurrentEntry()->SetAll(2, 0, 0, 0, nullptr, folder.c_str(), root.c_str());
        }
    }

    // The singer file of every "[SingerDB]" entry gives its SingerName and FolderName.
    int singerFilesResult = 1;
    for (int i = 0; i < db->GetCount(); ++i) {
        CChartEntry* entry = db->GetEntry(i);
        if (entry->GetKind() != 3)
            continue;
        singerFilesResult = 0;
        std::string path;
        entry->GetText3(&path);
        if (ReadTextFrom(&text, path.c_str()) != 0) {
            singerFilesResult = 1;
            break;
        }
        std::string singerName, folderName;
        ScanSections(text, {"[Common]"}, [&](int, const std::vector<std::string_view>& tokens) {
            for (std::size_t k = 0; k + 1 < tokens.size(); ++k) {
                if (tokens[k] == "SingerName")
                    singerName = tokens[++k];
                else if (tokens[k] == "FolderName")
                    folderName = tokens[++k];
            }
        });
        if (!singerName.empty())
            entry->SetText1(singerName.c_str());
        if (!folderName.empty())
            entry->SetText2(folderName.c_str());
    }

    // The musical file of every "MusicalDB" entry lists the note and vibrato templates.
    int musicalFilesResult = 1;
    const int count = db->GetCount();
    for (int i = 0; i < count; ++i) {
        std::string path;
        if (db->GetEntry(i)->GetKind() != 4)
            continue;
        musicalFilesResult = 0;
        db->GetEntry(i)->GetText3(&path);
        if (ReadTextFrom(&text, path.c_str()) != 0) {
            musicalFilesResult = 1;
            break;
        }
        ScanSections(text, {"[NoteAttack]", "[NoteTransition]", "[NoteRelease]", "[Vibrato]"},
                     [db](int section, const std::vector<std::string_view>& tokens) {
                         if (db->AppendEntry() != 0)
                             return;
                         const std::string name(tokens.size() > 3 ? tokens[3] : std::string_view());
                         db->GetCurrentEntry()->SetAll(6 + section, TokenNumber(tokens, 0), TokenNumber(tokens, 1),
                                                       TokenNumber(tokens, 2),
                                                       tokens.size() > 3 ? name.c_str() : nullptr, nullptr, nullptr);
                     });
    }

    return singerListResult == 0 && singerFilesResult == 0 && musicalFilesResult == 0 ? 0 : 1;
}

int CParamFile::ParseParams(const std::string& text, const char* const* keywords, const char* types, int keywordCount,
                            CParamSetList* list, ParseReport* report) const
{
    if (report)
        *report = {};
    if (!list || !keywords || !types || keywordCount <= 0)
        return 0;
    std::vector<std::string> table(keywordCount);
    for (int i = 0; i < keywordCount; ++i)
        table[i] = DecodeParamKeyword(keywords[i]);
    std::vector<char> applied(keywordCount, 0); // keywords applied before, in any set
    const bool synthesisFile = list->GetKind() == CParamSetList::kSynthesis;
    bool newSetPending = false;
    bool anyApplied = false;
    int lineNumber = 0;
    // Wrong lines are skipped and reported once at the end: the first of them and how many follow.
    int firstWrongLine = 0;
    int wrongLines = 0;
    const auto wrongLine = [&](int line) {
        if (wrongLines++ == 0)
            firstWrongLine = line;
    };

    for (std::string_view line : SplitLines(text)) {
        ++lineNumber;
        if (IsBlankLine(line)) {
            newSetPending = true;
            continue;
        }
        if (line.front() == '/')
            continue;
        const std::vector<std::string_view> tokens = SplitTokens(line, kParamSeparators);
        int id = -1;
        for (int i = 0; !tokens.empty() && i < keywordCount && id < 0; ++i) {
            if (tokens[0] == table[i])
                id = i;
        }
        if (id < 0) {
            wrongLine(lineNumber);
            continue;
        }
        if (tokens.size() < 2)
            continue;

        const char type = types[id];
        const bool curve = type == kParamEnvelope || type == kParamList;
        const bool interpolatedList = type == kParamList && synthesisFile;
        std::vector<float> times, values;
        if (curve) {
            std::vector<float> numbers;
            bool valid = ReadNumbers(tokens, &numbers);
            if (numbers.size() == 1) {
                times.push_back(static_cast<float>(CEnvelope::kWholeEnvelope));
                values.push_back(numbers[0]);
            }
            for (std::size_t i = 0; numbers.size() > 1 && i + 1 < numbers.size(); i += 2) {
                float time = numbers[i];
                // A time that repeats the one before is moved just after it.
                if (numbers.size() >= 4 && !times.empty() && time == times.back())
                    time = times.back() + 1e-6f;
                times.push_back(time);
                values.push_back(numbers[i + 1]);
            }
            if (valid && (interpolatedList || GetCurrentSet(*list).IsSampleArray(id)))
                valid = IndicesInReach(times, interpolatedList);
            if (!valid) {
                wrongLine(lineNumber);
                continue;
            }
        }

        if (newSetPending && anyApplied)
            list->Append();
        newSetPending = false;
        const CurrentSet set = GetCurrentSet(*list);

        if (type == kParamScalar) {
            const double value = ParseNumber(tokens[1]);
            set.SetParameter(id,
                             std::fabs(value) > FLT_MAX ? std::copysign(INFINITY, value) : static_cast<float>(value),
                             CEnvelope::kWholeEnvelope);
        } else if (type == kParamString) {
            set.SetString(id, LastTextValue(line, tokens[0]));
        } else if (times.size() == 1 && times[0] == static_cast<float>(CEnvelope::kWholeEnvelope)) {
            set.SetParameter(id, values[0], CEnvelope::kWholeEnvelope);
        } else if (interpolatedList) {
            // Pairs (index, value); the indices between two pairs get linearly interpolated values.
            for (std::size_t i = 0; i < times.size(); ++i) {
                if (i + 1 < times.size() && times[i + 1] - times[i] > 1.0f) {
                    const int first = TruncateToInt(times[i]);
                    for (int k = first; k < times[i + 1]; ++k) {
                        const float value = values[i] + static_cast<float>(k - first) * (values[i + 1] - values[i]) /
                                                            (times[i + 1] - times[i]);
                        set.SetParameter(id, value, k);
                    }
                } else {
                    set.SetParameter(id, values[i], times[i]);
                }
            }
        } else {
            // The points of the file replace the defaults the first time the keyword appears.
            if (!applied[id])
                set.SetParameter(id, values[0], CEnvelope::kWholeEnvelope);
            for (std::size_t i = 0; i < times.size(); ++i)
                set.SetParameter(id, values[i], times[i]);
        }
        applied[id] = 1;
        anyApplied = true;
    }
    if (wrongLines == 1)
        platform::ShowFormattedMessage("wrong sms parameter in line %d\n", firstWrongLine);
    else if (wrongLines > 1)
        platform::ShowFormattedMessage("wrong sms parameter in line %d\nand in %d more lines, which were skipped too\n",
                                       firstWrongLine, wrongLines - 1);
    if (report)
        *report = {wrongLines, firstWrongLine, anyApplied};
    return 0;
}

int CParamFile::ReadParams(std::unique_ptr<CParamSetList>* out) const
{
    if (!out || (kind_ != CParamSetList::kAnalysis && kind_ != CParamSetList::kSynthesis))
        return 1;
    std::string text;
    if (ReadText(&text) != 0)
        return 1;
    if (const std::size_t at = FindBinaryByte(text); at != std::string::npos) {
        platform::ShowFormattedMessage("%s is not a parameter file: it is not text (byte %zu is 0x%02X).\n",
                                       path_.c_str(), at, static_cast<unsigned char>(text[at]));
        return 1;
    }
    auto list = std::make_unique<CParamSetList>(kind_);
    ParseReport report;
    if (kind_ == CParamSetList::kAnalysis)
        ParseParams(text, AnalysisKeywords, AnalysisKeywordTypes, kAnalysisKeywordCount, list.get(), &report);
    else
        ParseParams(text, SynthesisKeywords, SynthesisKeywordTypes, kSynthesisKeywordCount, list.get(), &report);
    // Wrong lines and not one parameter: some other text file, which must not reset the caller's set.
    if (report.wrongLines > 0 && !report.anyApplied)
        return 1;
    *out = std::move(list);
    return 0;
}

int CParamFile::WriteSynthesisParams(const CSynthesisParams* set, std::FILE* file)
{
    return WriteParams(set, file);
}

int CParamFile::WriteAnalysisParams(const CSmsAnalysisParams* set, std::FILE* file)
{
    return WriteParams(set, file);
}
