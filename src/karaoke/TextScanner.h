// Formatted reading of the karaoke text files as the C library's scanf reads them, over a text held
// in memory and with every word bounded: white space in a pattern matches any run of white space
// (or none), other characters must match exactly, numbers and words skip leading white space. It
// remembers the line it has reached, so a refusal can say where a file is damaged.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class CTextScanner {
public:
    explicit CTextScanner(std::string_view text) : text_(text) {}

    // The pattern (literal characters and white space); false when a character differs.
    bool Match(std::string_view pattern);
    // %d: optional sign and decimal digits (a value beyond the int range fails).
    bool Int(int* value);
    // %lf / %f: a decimal number as strtod reads it in the C locale.
    bool Double(double* value);
    bool Float(float* value);
    // %s: one word of at most maxLength characters; a longer word fails (nothing is consumed).
    bool Word(std::string* word, std::size_t maxLength);
    // A word on the rest of the current line (blanks and tabs skipped, not line ends); empty when the
    // line holds none. maxLength as for Word.
    bool WordOnLine(std::string* word, std::size_t maxLength);
    // %*s: skips one word; false at the end of the text.
    bool SkipWord();
    void SkipSpace();

    // 1-based line of the reading position.
    int Line() const;
    std::size_t Remaining() const { return text_.size() - pos_; }
    bool AtEnd() const { return pos_ >= text_.size(); }
    char Peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
    void Advance() { ++pos_; }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};
