/*
 * Works on paths as text and lists or deletes folders through POSIX calls. Both slash and
 * backslash count as separators, and functions that look up a caller's path turn backslashes into
 * slashes first. A directory scan splits its path at the last slash, picks names by what follows
 * it, then filters and finally sorts them. The wildcard matcher walks text and pattern in one loop
 * and calls itself only for brace alternatives. No state is kept between calls.
 */
#include "core/FileUtils.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The cast matters because tolower is undefined for negative char values. The result is never
// below 0 for real characters, which leaves -1 free as an end mark in NaturalCompare.
int lower(char c)
{
    return std::tolower(static_cast<unsigned char>(c));
}

// An index past the end is simply not a digit, so callers can probe ahead without a bounds check.
bool isDigit(std::string_view text, size_t i)
{
    return i < text.size() && text[i] >= '0' && text[i] <= '9';
}

// A leading "|" and any second character ":" also count, so "c:name" is not joined to a base
// folder.
bool isAbsolute(std::string_view path)
{
    return (!path.empty() && (IsPathSeparator(path[0]) || path[0] == '|')) || (path.size() > 1 && path[1] == ':');
}

// Names come in readdir order and include "." and "..". A folder that cannot be opened gives an
// empty list, just as an empty result would.
std::vector<std::string> listFolder(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir))
        names.emplace_back(entry->d_name);
    ::closedir(dir);
    return names;
}

// Removes everything inside the open folder `fd`; never leaves it through a link.
int clearFolder(int fd)
{
    // The stream takes over fd and closedir closes it, so the explicit close is needed only when
    // fdopendir fails.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return -1;
    }
    // Names are gathered before anything is removed, because what readdir returns for entries
    // deleted during the walk is unspecified.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    int result = 0;
    for (const std::string& name : names) {
        struct stat status;
        if (::fstatat(::dirfd(dir), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(status.st_mode)) {
            // Opening relative to the parent's descriptor with O_NOFOLLOW fails if the entry has
            // become a link since fstatat. Each level of nesting keeps one more descriptor open.
            const int sub = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // The order is fixed: a folder can be removed only once it is empty. A failure is
            // recorded, and the remaining entries are still tried.
            if (sub < 0 || clearFolder(sub) != 0 || ::unlinkat(::dirfd(dir), name.c_str(), AT_REMOVEDIR) != 0)
                result = -1;
        } else if (::unlinkat(::dirfd(dir), name.c_str(), 0) != 0) {
            result = -1;
        }
    }
    ::closedir(dir);
    return result;
}

// The return value tells whether a closed set stands here, and matched tells whether c belongs to
// it. On false both i and matched are untouched. Members compare case-sensitively, unlike plain
// pattern characters.
bool matchSet(std::string_view pattern, size_t& i, char c, bool& matched)
{
    // pattern[i] is "["; on success i is left after the closing "]".
    size_t j = i + 1;
    bool negate = false;
    if (j < pattern.size() && (pattern[j] == '^' || pattern[j] == '!')) {
        negate = true;
        ++j;
    }
    bool found = false;
    // A "]" in first place is a member, not the end, so "[]a]" accepts "]" and "a".
    bool first = true;
    const auto uc = static_cast<unsigned char>(c);
    while (j < pattern.size() && (first || pattern[j] != ']')) {
        first = false;
        const auto low = static_cast<unsigned char>(pattern[j]);
        // A "-" forms a range only with a character other than "]" after it: "[a-]" holds "a" and
        // "-". A range whose low end is above its high end matches nothing.
        if (j + 2 < pattern.size() && pattern[j + 1] == '-' && pattern[j + 2] != ']') {
            const auto high = static_cast<unsigned char>(pattern[j + 2]);
            if (uc >= low && uc <= high)
                found = true;
            j += 3;
        } else {
            if (uc == low)
                found = true;
            ++j;
        }
    }
    if (j >= pattern.size())
        return false; // no closing bracket: not a set
    i = j + 1;
    // For "[!a-c]" and "b", found and negate are both true, so matched becomes false.
    matched = found != negate;
    return true;
}

// Offset of the "}" closing the "{" at `open`, or npos.
size_t closingBrace(std::string_view pattern, size_t open)
{
    // Nested pairs are counted: in "{a,{b,c}}" the depth reaches 2, the first "}" brings it to 1
    // and the one at offset 8 to 0. Escaped braces are skipped.
    int depth = 0;
    for (size_t j = open; j < pattern.size(); ++j) {
        if (pattern[j] == '\\') {
            ++j;
        } else if (pattern[j] == '{') {
            ++depth;
        } else if (pattern[j] == '}' && --depth == 0) {
            return j;
        }
    }
    return std::string_view::npos;
}

bool match(std::string_view text, std::string_view pattern);

// The pattern element at p that matches exactly one character, tried on c: "?", a set, an escaped
// character or a plain one. Returns false on a mismatch; on a match p moves past the element.
bool matchOneCharacter(std::string_view pattern, size_t& p, char c)
{
    const char e = pattern[p];
    if (e == '?') {
        ++p;
        return true;
    }
    if (e == '[') {
        // Working on a copy keeps p in place on a mismatch. If no set closes, control falls
        // through and "[" is compared as a plain character.
        size_t q = p;
        bool matched = false;
        if (matchSet(pattern, q, c, matched)) {
            if (matched)
                p = q;
            return matched;
        }
    }
    // An escaped character must match exactly, while a plain one ignores case. A backslash at the
    // very end of the pattern stands for itself.
    if (e == '\\' && p + 1 < pattern.size()) {
        if (c != pattern[p + 1])
            return false;
        p += 2;
        return true;
    }
    if (lower(c) != lower(e))
        return false;
    ++p;
    return true;
}

// Alternatives of the "{" at p (closing at close), each followed by the rest of the pattern, on text.
bool matchAlternatives(std::string_view text, std::string_view pattern, size_t p, size_t close)
{
    const std::string_view rest = pattern.substr(close + 1);
    // Counts only braces opened inside this group, so commas and bars of nested groups do not
    // split it. At close the depth is 0 again, which ends the last alternative.
    int depth = 0;
    size_t from = p + 1;
    for (size_t j = p + 1; j <= close; ++j) {
        const char d = pattern[j];
        if (d == '\\') {
            ++j;
            continue;
        }
        if (d == '{')
            ++depth;
        else if (d == '}' && depth > 0)
            --depth;
        else if ((depth == 0 && (d == ',' || d == '|')) || j == close) {
            // Each alternative is joined to the rest before matching, so a star inside it can be
            // balanced against what follows. "{jpg,png}*" on "png1" tries "jpg*" and then "png*".
            // An empty alternative tries the rest alone.
            std::string alternative(pattern.substr(from, j - from));
            alternative += rest;
            if (match(text, alternative))
                return true;
            from = j + 1;
        }
    }
    return false;
}

// Greedy matching with one point of return: on a mismatch only the last "*" seen takes one more
// character, because every other element consumes exactly one. Text and pattern are each walked at
// most once per character of the text, however many stars the pattern holds.
bool match(std::string_view text, std::string_view pattern)
{
    size_t t = 0;
    size_t p = 0;
    size_t starP = std::string_view::npos; // pattern position after the last "*"
    size_t starT = 0;                      // text position that star's run ends at
    for (;;) {
        if (p < pattern.size() && pattern[p] == '*') {
            while (p < pattern.size() && pattern[p] == '*')
                ++p;
            // A star at the end accepts whatever text is left, even none.
            if (p == pattern.size())
                return true;
            // The newest star replaces the earlier return point and begins with an empty run.
            starP = p;
            starT = t;
            continue;
        }
        // A used-up pattern with text left over is not yet a failure: control goes on to lengthen
        // the last star's run.
        if (p == pattern.size()) {
            if (t == text.size())
                return true;
        } else if (pattern[p] == '{' && closingBrace(pattern, p) != std::string_view::npos) {
            // The alternatives take the rest of the pattern with them: their answer is final for this t.
            if (matchAlternatives(text.substr(t), pattern, p, closingBrace(pattern, p)))
                return true;
        } else if (t < text.size() && matchOneCharacter(pattern, p, text[t])) {
            ++t;
            continue;
        }
        if (starP == std::string_view::npos || starT >= text.size())
            return false;
        // Restarts just after the star with its run one longer. For "*ab" on "aab", "b" fails
        // against the second "a", then starT becomes 1 and "ab" matches from there.
        t = ++starT;
        p = starP;
    }
}

} // namespace

int IsPathSeparator(char c)
{
    return c == '/' || c == '\\';
}

std::string NormalizeSeparators(std::string_view path)
{
    std::string out(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

// Gives the offset of the last dot in the final component, or the path's length when there is
// none: 5 for "a.tar.gz", the full length for "dir.d/file". A name such as ".rc" is all extension,
// at offset 0.
size_t FindExtension(std::string_view path)
{
    // The test comes before the decrement takes effect in the body, so the unsigned index stops at
    // 0 instead of wrapping.
    for (size_t i = path.size(); i-- > 0;) {
        if (path[i] == '.')
            return i;
        if (IsPathSeparator(path[i]))
            break;
    }
    return path.size();
}

// The new extension must bring its own dot; null only strips the old one. A path without an
// extension gets it appended.
std::string& ReplaceExtension(std::string& path, const char* extension)
{
    path.erase(FindExtension(path));
    if (extension)
        path += extension;
    return path;
}

int IsDirectory(const std::string& path)
{
    // stat follows links, so a link to a folder counts as a folder. A failed lookup gives 0.
    struct stat status;
    return ::stat(NormalizeSeparators(path).c_str(), &status) == 0 && S_ISDIR(status.st_mode) ? 1 : 0;
}

std::vector<std::string> ScanDirectory(const std::string& path, const std::function<bool(const std::string&)>& filter,
                                       int (*compare)(std::string_view, std::string_view))
{
    std::string pattern = NormalizeSeparators(path);
    // These forms are rewritten to end in a slash so that the split below leaves no last component
    // and the folder's contents are listed: "src/." becomes "src/".
    if (pattern.empty() || pattern == ".")
        pattern = "./";
    else if (pattern.size() >= 2 && pattern.ends_with("/."))
        pattern.pop_back();
    // The trailing slash decides the meaning: "src/" lists the contents, while "src" looks up that
    // one entry. Returned names never carry the folder part.
    const size_t slash = pattern.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : pattern.substr(0, slash + 1);
    const std::string last = slash == std::string::npos ? pattern : pattern.substr(slash + 1);

    std::vector<std::string> names;
    // Only "*" or "?" makes the last component a pattern. A name with just brackets or braces is
    // looked up literally.
    if (last.empty()) {
        names = listFolder(folder);
    } else if (last.find_first_of("*?") != std::string::npos) {
        for (std::string& name : listFolder(folder))
            if (MatchWildcard(name, last))
                names.push_back(std::move(name));
    } else {
        // lstat examines the entry itself, so a link whose target is gone is still reported.
        struct stat status;
        if (::lstat(pattern.c_str(), &status) == 0)
            names.push_back(last);
    }
    // Filtering first means compare sees only names that are kept. Without compare, the order is
    // the one readdir gave.
    if (filter)
        std::erase_if(names, [&](const std::string& name) { return !filter(name); });
    if (compare)
        std::sort(names.begin(), names.end(),
                  [compare](const std::string& a, const std::string& b) { return compare(a, b) < 0; });
    return names;
}

std::vector<std::string> ListDirectory(const std::string& path)
{
    // With no filter, "." and ".." stay in the list.
    return ScanDirectory(path, nullptr, NaturalCompare);
}

// Digit runs compare by value and other characters without case. Leading zeros are ignored, so
// different names such as "a01" and "A1" compare equal.
int NaturalCompare(std::string_view a, std::string_view b)
{
    size_t i = 0;
    size_t j = 0;
    for (;;) {
        if (isDigit(a, i) && isDigit(b, j)) {
            while (i < a.size() && a[i] == '0')
                ++i;
            while (j < b.size() && b[j] == '0')
                ++j;
            while (isDigit(a, i) && isDigit(b, j) && a[i] == b[j]) {
                ++i;
                ++j;
            }
            // The first differing digit decides only between runs of equal length; otherwise the
            // longer run is the larger number. For "2" and "10" pair is 1, but the lengths 1 and 2
            // give -1. Since nothing is converted to an integer, long runs cannot overflow.
            int pair = 0;
            if (isDigit(a, i) && isDigit(b, j))
                pair = a[i] < b[j] ? -1 : 1;
            size_t leftA = 0;
            size_t leftB = 0;
            while (isDigit(a, i + leftA))
                ++leftA;
            while (isDigit(b, j + leftB))
                ++leftB;
            if (leftA != leftB)
                return leftA < leftB ? -1 : 1;
            if (pair != 0)
                return pair;
            continue; // equal numbers: both runs are consumed
        }
        // The end of a string reads as -1 and sorts before any character, so "a" precedes "ab". If
        // both are -1, the strings ended together.
        const int ca = i < a.size() ? lower(a[i]) : -1;
        const int cb = j < b.size() ? lower(b[j]) : -1;
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca < 0)
            return 0;
        ++i;
        ++j;
    }
}

// Byte order, case-sensitive, reduced to -1, 0 or 1; its signature fits ScanDirectory's compare.
int CompareNames(std::string_view a, std::string_view b)
{
    const int result = a.compare(b);
    return result < 0 ? -1 : result > 0 ? 1 : 0;
}

int DeleteDirectoryTree(const std::string& path)
{
    std::string folder = NormalizeSeparators(path);
    // A trailing separator would make lstat follow a link.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    struct stat status;
    if (::lstat(folder.c_str(), &status) != 0)
        return -1;
    if (!S_ISDIR(status.st_mode))
        return ::unlink(folder.c_str()); // a link to a folder goes, the folder stays
    // clearFolder takes over the descriptor. Its result can be ignored because rmdir fails on a
    // folder that still has entries, and an empty folder that cannot be opened may still be
    // removed.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0)
        clearFolder(fd);
    return ::rmdir(folder.c_str());
}

// Returns 0 for a path that was already absolute and 1 for one joined to base. Only leading "./"
// and "../" are resolved: "../x/../y" on "/home/u" gives "/home/x/../y".
int MakeAbsolutePath(std::string& out, std::string_view path, std::string_view base)
{
    if (isAbsolute(path)) {
        out = NormalizeSeparators(path);
        return 0;
    }
    std::string root = NormalizeSeparators(base);
    // Without this, the first "../" would remove only the empty part after the slash, and the join
    // would double the slash.
    if (!root.empty() && root.back() == '/')
        root.pop_back();
    for (;;) {
        if (path.size() >= 2 && path[0] == '.' && IsPathSeparator(path[1])) {
            path.remove_prefix(2);
        } else if (path.size() >= 3 && path[0] == '.' && path[1] == '.' && IsPathSeparator(path[2])) {
            // When root has no component left to remove, the loop ends and the remaining "../"
            // stays in the result.
            const size_t slash = root.rfind('/');
            if (slash == std::string::npos)
                break;
            root.erase(slash);
            path.remove_prefix(3);
        } else {
            break;
        }
    }
    out = root + "/" + NormalizeSeparators(path);
    return 1;
}

// The current folder comes first: "PWD" is stale once the process has changed folder.
int MakeAbsolutePath(std::string& out, std::string_view path)
{
    if (isAbsolute(path))
        return MakeAbsolutePath(out, path, "");
    std::string base;
    // Called with null and 0, getcwd allocates the buffer itself, so it has to be released with
    // free.
    if (char* cwd = ::getcwd(nullptr, 0)) {
        base = cwd;
        std::free(cwd);
    } else if (const char* pwd = std::getenv("PWD")) {
        base = pwd;
    } else {
        return 0;
    }
    return MakeAbsolutePath(out, path, base);
}

// Replaces only whole components: "$NAME" and "~" expand, while "a$NAME" and "~user" stay, as does
// a variable that is not set. out is cleared before path is read, so path must not view out's
// text.
int ExpandPathVariables(std::string& out, std::string_view path)
{
    out.clear();
    int count = 0;
    size_t start = 0;
    for (;;) {
        size_t end = start;
        while (end < path.size() && !IsPathSeparator(path[end]))
            ++end;
        const std::string component(path.substr(start, end - start));
        const char* value = nullptr;
        if (component.size() > 1 && component[0] == '$')
            value = std::getenv(component.c_str() + 1);
        else if (component == "~")
            value = std::getenv("HOME");
        if (value) {
            // The loop adds the separator itself, so one at the end of the value is dropped: "~/x"
            // with "/home/u/" gives "/home/u/x".
            std::string_view text = value;
            if (!text.empty() && IsPathSeparator(text.back()))
                text.remove_suffix(1);
            // An absolute value discards everything before it: "a/$D/b" with D as "/d" gives
            // "/d/b". A relative value is inserted in place.
            if (isAbsolute(text))
                out.clear();
            out += text;
            ++count;
        } else {
            out += component;
        }
        if (end >= path.size())
            break;
        // Converted backslashes count too, so a result of 0 means out equals path.
        if (path[end] == '\\')
            ++count;
        out += '/';
        start = end + 1;
    }
    return count;
}

int MatchWildcard(std::string_view text, std::string_view pattern)
{
    // The pattern has to cover the whole text, not just a part of it.
    return match(text, pattern) ? 1 : 0;
}

bool EndsWithNoCase(std::string_view path, std::string_view ending)
{
    // This check keeps the unsigned subtraction below from wrapping. An empty ending matches every
    // path.
    if (path.size() < ending.size())
        return false;
    const std::string_view tail = path.substr(path.size() - ending.size());
    for (size_t i = 0; i < ending.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(tail[i])) != std::tolower(static_cast<unsigned char>(ending[i])))
            return false;
    return true;
}
