#include "core/ParamFile.h"

#include <cstdio>
#include <string_view>
#include <vector>

#include "core/ChartDB.h"
#include "core/NumberConversion.h"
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
    std::FILE* file = std::fopen(path, "rb");
    if (!file) {
        platform::ShowFormattedMessage("wrong score file: %s\n", path);
        return 1;
    }
    std::string bytes;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, n);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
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
