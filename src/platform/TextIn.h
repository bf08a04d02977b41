// Reads a text file as the original's text mode read it: a carriage return right before a line feed
// is dropped; every other byte stays.
#pragma once

#include <string>

namespace platform {

class TextIn {
public:
    // The whole file into text; false (text unchanged) when it cannot be opened or read.
    static bool readAll(const std::string& path, std::string* text);
    // The conversion alone.
    static std::string dropCarriageReturns(const std::string& bytes);
};

} // namespace platform
