// A text file written as the original's text mode wrote it: every line feed becomes a carriage return
// and a line feed. Numbers are printed in the C locale (the application sets LC_NUMERIC to "C").
// The object owns its open file and closes it when it ends.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace platform {

class TextOut {
public:
    TextOut() = default;
    ~TextOut() { close(); }
    TextOut(const TextOut&) = delete;
    TextOut& operator=(const TextOut&) = delete;

    // Creates (empties) the file, or appends to it; false when it cannot be opened.
    bool open(const std::string& path, bool append = false);
    // Writes a new file that replaces `path` at close (see files::ReplaceFile): the old file stays as it was
    // until every write is done, and for good when one failed. False when it cannot be opened.
    bool replace(const std::string& path);
    bool isOpen() const { return file_ != nullptr; }
    // Writes the text with CR LF line ends; nothing without an open file.
    void write(std::string_view text);
    // printf-style text, written as by write().
    void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void flush();
    // False when a write or the close failed (a replacing file then does not replace its target).
    bool close();

private:
    std::FILE* file_ = nullptr;
    bool failed_ = false;
    std::string target_; // the file a replacing write puts itself in place of
};

} // namespace platform
