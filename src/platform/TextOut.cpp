/*
 * Writes text through one stdio stream opened in binary mode, adding the carriage returns itself.
 * Formatted text is built in memory and passes through the same line-end conversion as plain text.
 * Failures along the way are only remembered in a flag; close() reports them and decides whether a
 * replacing file takes its target's place.
 */
#include "platform/TextOut.h"

#include <cstdarg>
#include <vector>

#include "platform/FileWrites.h"

namespace platform {

bool TextOut::open(const std::string& path, bool append)
{
    close();
    file_ = files::OpenStream(path, append ? "ab" : "wb");
    failed_ = false;
    return file_ != nullptr;
}

bool TextOut::replace(const std::string& path)
{
    // open() first closes any earlier file, which finishes that replacement and clears target_, so
    // the new target may only be set afterwards.
    if (!open(path + ".new"))
        return false;
    target_ = path;
    return true;
}

void TextOut::write(std::string_view text)
{
    if (!file_)
        return;
    std::size_t start = 0;
    // Each pass writes one run up to a line feed, then CR LF. "a\nb" goes out as "a", CR LF, "b";
    // a CR already before the line feed is kept, giving CR CR LF.
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::size_t stop = end == std::string_view::npos ? text.size() : end;
        if (stop > start && std::fwrite(text.data() + start, 1, stop - start, file_) != stop - start)
            failed_ = true;
        if (end == std::string_view::npos)
            break;
        if (std::fwrite("\r\n", 1, 2, file_) != 2)
            failed_ = true;
        start = end + 1;
    }
}

void TextOut::printf(const char* format, ...)
{
    if (!file_)
        return;
    char small[512];
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up args, so a second pass for long text needs its own copy.
    va_copy(again, args);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) {
        va_end(again);
        failed_ = true;
        return;
    }
    // n leaves out the terminating zero: 511 characters still fit in small, 512 need a heap buffer
    // of 513.
    if (static_cast<std::size_t>(n) < sizeof small) {
        write(std::string_view(small, static_cast<std::size_t>(n)));
    } else {
        std::vector<char> large(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(large.data(), large.size(), format, again);
        write(std::string_view(large.data(), static_cast<std::size_t>(n)));
    }
    va_end(again);
}

void TextOut::flush()
{
    if (file_ && std::fflush(file_) != 0)
        failed_ = true;
}

bool TextOut::close()
{
    if (!file_)
        return !failed_;
    // fclose writes out what is still buffered, so its result must be known before the new file
    // may replace the old one.
    bool done = std::fclose(file_) == 0 && !failed_;
    file_ = nullptr;
    if (!target_.empty()) {
        const std::string fresh = target_ + ".new";
        done = done && files::PutInPlace(fresh, target_);
        if (!done)
            files::Remove(fresh);
        target_.clear();
    }
    // Keeps the outcome, so a second close() without a file returns the same answer.
    failed_ = !done;
    return done;
}

} // namespace platform
