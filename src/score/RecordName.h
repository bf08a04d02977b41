// The 80-character style name of a note record ("normal", "sharp", "legato_long", ...). A longer
// text is cut to its first 79 characters.
#pragma once

#include <cstring>

class CRecordName {
public:
    static constexpr int kSize = 80;

    explicit CRecordName(const char* text = "") { Set(text); }

    void Set(const char* text)
    {
        const size_t length = text ? strnlen(text, kSize - 1) : 0;
        if (length)
            std::memmove(text_, text, length);
        text_[length] = '\0';
    }
    const char* Get() const { return text_; }

private:
    char text_[kSize];
};
