// Standard MIDI File bytes for the score tests, built field by field.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

namespace smfbytes {

inline std::string Bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out.push_back(static_cast<char>(v));
    return out;
}

inline std::string Hex(const std::string& bytes)
{
    static const char* const digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// A whole file: header (format, division) and the tracks given by their body bytes.
inline std::string File(int format, int division, const std::vector<std::string>& tracks)
{
    std::string out = Bytes({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, format, 0, static_cast<int>(tracks.size()),
                             (division >> 8) & 0xFF, division & 0xFF});
    for (const std::string& body : tracks) {
        const size_t n = body.size();
        out += Bytes({'M', 'T', 'r', 'k', static_cast<int>(n >> 24), static_cast<int>((n >> 16) & 0xFF),
                      static_cast<int>((n >> 8) & 0xFF), static_cast<int>(n & 0xFF)});
        out += body;
    }
    return out;
}

// A meta event after its delta time (lengths below 128).
inline std::string Meta(int delta, int type, const std::string& data)
{
    return Bytes({delta, 0xFF, type, static_cast<int>(data.size())}) + data;
}

inline std::string EndOfTrack()
{
    return Bytes({0x00, 0xFF, 0x2F, 0x00});
}

} // namespace smfbytes
