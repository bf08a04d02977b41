#include "core/KeyValueFile.h"

#include "core/NumberConversion.h"
#include "core/WholeFile.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cstdio>
#include <fstream>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// White space that atoi and atof skip before the number.
size_t leadingSpace(const std::string& text)
{
    size_t p = 0;
    while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p])))
        ++p;
    return p;
}

// Where atoi starts reading: after white space and a plus sign.
size_t numberStart(const std::string& text)
{
    size_t p = leadingSpace(text);
    if (p < text.size() && text[p] == '+')
        ++p;
    return p;
}

// atoi over the leading number of text, clamped to the int range instead of overflowing.
int parseInt(const std::string& text)
{
    const size_t p = numberStart(text);
    long long v = 0;
    const char* first = text.data() + p;
    const char* last = text.data() + text.size();
    auto result = std::from_chars(first, last, v);
    if (result.ec == std::errc::result_out_of_range)
        return (first < last && *first == '-') ? INT_MIN : INT_MAX;
    if (result.ec != std::errc())
        return 0;
    return v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

// Next line without its line end; a CR before the LF (a file written in text mode on
// Windows) is dropped as well.
bool nextLine(std::istream& in, std::string& line)
{
    if (!std::getline(in, line))
        return false;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

} // namespace

void CKeyValueFile::add(const char* name, void* var, Type type)
{
    entries_.push_back(Entry{name ? name : "", var, type});
}

void CKeyValueFile::AddBool(const char* name, int* var, int defaultValue)
{
    add(name, var, Type::Bool);
    *var = defaultValue;
}

void CKeyValueFile::AddInt(const char* name, int* var, int defaultValue)
{
    add(name, var, Type::Int);
    *var = defaultValue;
}

void CKeyValueFile::AddFloat(const char* name, float* var, float defaultValue)
{
    add(name, var, Type::Float);
    *var = defaultValue;
}

void CKeyValueFile::AddString(const char* name, std::string* var, const char* defaultValue)
{
    add(name, var, Type::String);
    *var = defaultValue ? defaultValue : "";
}

void CKeyValueFile::ParseBool(const char* value, int* var)
{
    const std::string text = value ? value : "";
    if (text == "0" || text == "false")
        *var = 0;
    else if (text == "1" || text == "true")
        *var = 1;
    else
        formatErrors_ |= 1;
}

void CKeyValueFile::Assign(const char* keyword, const char* value)
{
    if (!keyword)
        return;
    const std::string text = value ? value : "";
    for (Entry& e : entries_) {
        if (e.keyword != keyword)
            continue;
        switch (e.type) {
        case Type::Bool:
            ParseBool(text.c_str(), static_cast<int*>(e.var));
            break;
        case Type::String:
            *static_cast<std::string*>(e.var) = text;
            break;
        case Type::Int:
            *static_cast<int*>(e.var) = parseInt(text);
            break;
        case Type::Float:
            *static_cast<float*>(e.var) = static_cast<float>(ParseNumber(std::string_view(text).substr(leadingSpace(text))));
            break;
        }
        found_ = 1;
        return;
    }
}

void CKeyValueFile::Read(const char* path)
{
    error_ = 0;
    std::ifstream in;
    if (path)
        in.open(path, std::ios_base::binary);
    if (!in.is_open()) {
        std::fprintf(stderr, "Error opening file %s\n", path ? path : "");
        error_ = 1;
        return;
    }
    std::string line;
    int lineNumber = 0;
    while (nextLine(in, line)) {
        ++lineNumber;
        size_t p = 0;
        while (p < line.size() && (isBlank(line[p]) || line[p] == '\n'))
            ++p;
        if (p == line.size() || line[p] == '#' || line[p] == '/')
            continue;
        const size_t keywordStart = p;
        while (p < line.size() && !isBlank(line[p]) && line[p] != '=')
            ++p;
        const std::string keyword = line.substr(keywordStart, p - keywordStart);
        while (p < line.size() && isBlank(line[p]))
            ++p;
        if (p < line.size() && line[p] == '=')
            ++p;
        while (p < line.size() && isBlank(line[p]))
            ++p;

        std::string value;
        if (p < line.size() && line[p] == '"') {
            // Quoted: up to the next unescaped quote, going on over line ends.
            const int startLine = lineNumber;
            bool closed = false;
            ++p;
            for (;;) {
                while (p < line.size()) {
                    char c = line[p++];
                    if (c == '"') {
                        closed = true;
                        break;
                    }
                    if (c == '\\') {
                        if (p == line.size())
                            break; // the escaped character is the line end
                        c = line[p++];
                    }
                    value += c;
                }
                if (closed)
                    break;
                if (!in.eof())
                    value += '\n'; // the line end belongs to the string
                if (!nextLine(in, line)) {
                    std::fprintf(stderr, "Unterminated string starting at line %d\n", startLine);
                    break;
                }
                ++lineNumber;
                p = 0;
            }
        } else {
            value = line.substr(p);
        }

        if (!keyword.empty()) {
            found_ = 0;
            Assign(keyword.c_str(), value.c_str());
            if (!found_) {
                std::fprintf(stderr, "Line %d: error: unknown keyword '%s'\n", lineNumber, keyword.c_str());
                error_ = 1;
            }
        }
    }
}

std::string CKeyValueFile::Format() const
{
    std::string text;
    for (const Entry& e : entries_) {
        text += e.keyword + " = ";
        switch (e.type) {
        case Type::Bool:
            text += *static_cast<const int*>(e.var) ? "true" : "false";
            break;
        case Type::String:
            // Quotes and backslashes are escaped so that the value reads back the same, and so is a line
            // end after a carriage return, which would otherwise read as a CR LF line end.
            text += '"';
            for (char c : *static_cast<const std::string*>(e.var)) {
                if (c == '"' || c == '\\' || (c == '\n' && !text.empty() && text.back() == '\r'))
                    text += '\\';
                text += c;
            }
            text += '"';
            break;
        case Type::Int:
            text += std::to_string(*static_cast<const int*>(e.var));
            break;
        case Type::Float:
            text += FormatFixed(*static_cast<const float*>(e.var));
            break;
        }
        text += '\n';
    }
    return text;
}

void CKeyValueFile::Write(const char* path)
{
    error_ = 0;
    if (!path) {
        error_ = 1;
        return;
    }
    const std::string text = Format();
    // A file that already holds the text is left alone (a save writes only what changed).
    std::string stored;
    if ((wholefile::Read(path, &stored) && stored == text) || wholefile::Write(path, text))
        return;
    std::fprintf(stderr, "Error opening file %s\n", path);
    error_ = 1;
}
