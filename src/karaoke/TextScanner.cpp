/*
 * Reads tokens in order from a text view through one position that moves forward. The number and
 * bounded word readers skip blanks, look ahead on a local position and store it back once the
 * token is accepted, so a failed read leaves the token in place and the output unwritten. Match
 * instead advances as it compares.
 */
#include "karaoke/TextScanner.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

void CTextScanner::SkipSpace()
{
    while (pos_ < text_.size() && IsSpace(text_[pos_]))
        ++pos_;
}

bool CTextScanner::Match(std::string_view pattern)
{
    // White space in the pattern also matches nothing, so "a b" accepts both "ab" and "a   b". On
    // a mismatch the characters already matched stay consumed.
    for (char c : pattern) {
        if (IsSpace(c)) {
            SkipSpace();
            continue;
        }
        if (pos_ >= text_.size() || text_[pos_] != c)
            return false;
        ++pos_;
    }
    return true;
}

bool CTextScanner::Int(int* value)
{
    SkipSpace();
    std::size_t p = pos_;
    bool negative = false;
    if (p < text_.size() && (text_[p] == '+' || text_[p] == '-'))
        negative = text_[p++] == '-';
    const std::size_t digits = p;
    long long v = 0;
    while (p < text_.size() && text_[p] >= '0' && text_[p] <= '9') {
        v = v * 10 + (text_[p++] - '0');
        // Testing after each digit keeps v from overflowing however long the digit run is. The
        // extra 1 admits 2147483648, valid after a minus sign; the range test below refuses it
        // without one.
        if (v > static_cast<long long>(INT_MAX) + 1)
            return false;
    }
    if (p == digits)
        return false;
    v = negative ? -v : v;
    if (v > INT_MAX || v < INT_MIN)
        return false;
    *value = static_cast<int>(v);
    pos_ = p;
    return true;
}

bool CTextScanner::Double(double* value)
{
    SkipSpace();
    std::size_t p = pos_;
    bool negative = false;
    if (p < text_.size() && (text_[p] == '+' || text_[p] == '-'))
        negative = text_[p++] == '-';
    // A sign followed by another sign is no number.
    if (p < text_.size() && (text_[p] == '+' || text_[p] == '-'))
        return false;
    // from_chars accepts a minus but no plus, so the sign is taken by hand; without the second
    // sign test "+-5" would be read as -5.
    double v = 0.0;
    const auto result = std::from_chars(text_.data() + p, text_.data() + text_.size(), v);
    if (result.ec == std::errc::invalid_argument)
        return false;
    // Here from_chars leaves v unchanged but ptr past the number. strtod needs a terminated
    // string, hence the copy; 1e999 becomes infinity.
    if (result.ec == std::errc::result_out_of_range) {
        // strtod saturates; the digits still count as read.
        std::string copy(text_.substr(p, static_cast<std::size_t>(result.ptr - (text_.data() + p))));
        v = std::strtod(copy.c_str(), nullptr);
    }
    *value = negative ? -v : v;
    pos_ = static_cast<std::size_t>(result.ptr - text_.data());
    return true;
}

bool CTextScanner::Float(float* value)
{
    double v = 0.0;
    if (!Double(&v))
        return false;
    *value = static_cast<float>(v);
    return true;
}

bool CTextScanner::Word(std::string* word, std::size_t maxLength)
{
    SkipSpace();
    std::size_t p = pos_;
    while (p < text_.size() && !IsSpace(text_[p]))
        ++p;
    if (p == pos_ || p - pos_ > maxLength)
        return false;
    word->assign(text_.substr(pos_, p - pos_));
    pos_ = p;
    return true;
}

bool CTextScanner::WordOnLine(std::string* word, std::size_t maxLength)
{
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t'))
        ++pos_;
    std::size_t p = pos_;
    while (p < text_.size() && !IsSpace(text_[p]))
        ++p;
    // An empty word passes, so a line with nothing left succeeds and the position stays at its
    // end.
    if (p - pos_ > maxLength)
        return false;
    word->assign(text_.substr(pos_, p - pos_));
    pos_ = p;
    return true;
}

bool CTextScanner::SkipWord()
{
    SkipSpace();
    const std::size_t start = pos_;
    while (pos_ < text_.size() && !IsSpace(text_[pos_]))
        ++pos_;
    return pos_ > start;
}

int CTextScanner::Line() const
{
    // Recounts from the start of the text on each call, so the cost grows with the position.
    return 1 + static_cast<int>(std::count(text_.begin(), text_.begin() + static_cast<std::ptrdiff_t>(pos_), '\n'));
}
