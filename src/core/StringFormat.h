// printf-style formatting into a std::string of whatever length the text takes, for messages and
// text reports.
#pragma once

#include <string>

// The text printf would print for the format and arguments; empty when the format fails.
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
