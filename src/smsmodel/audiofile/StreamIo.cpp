/*
 * Wraps stdio with 64-bit offsets and plain success or count results, leaving error reporting to
 * the callers.
 */
#include "smsmodel/audiofile/StreamIo.h"

#include <stdio_ext.h>
#include <sys/types.h>

bool SeekStream(std::FILE* stream, std::int64_t position)
{
    return position >= 0 && fseeko(stream, static_cast<off_t>(position), SEEK_SET) == 0;
}

bool SeekStreamForWriting(std::FILE* stream, std::int64_t position)
{
    // ftello counts bytes still in the buffer, so it matches the position right after a buffered
    // write.
    if (position >= 0 && __fwriting(stream) && ftello(stream) == position)
        return true;
    return SeekStream(stream, position);
}

std::int64_t StreamLength(std::FILE* stream)
{
    // Seeking to the end first writes out buffered data, so the length includes them.
    if (fseeko(stream, 0, SEEK_END) != 0)
        return -1;
    return ftello(stream);
}

bool WriteBytes(std::FILE* stream, const void* bytes, std::size_t count)
{
    return std::fwrite(bytes, 1, count, stream) == count;
}

std::size_t ReadBytes(std::FILE* stream, void* bytes, std::size_t count)
{
    return std::fread(bytes, 1, count, stream);
}
