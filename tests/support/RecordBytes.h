// Little-endian fields and tagged chunk records as bytes, for building and checking stored forms by hand.
// Header-only; the byte order is built from the value, whatever the host's.
#pragma once

#include <bit>
#include <cstdint>
#include <string>

namespace testsupport {

inline std::string le16(unsigned v)
{
    return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

inline std::string le32(std::uint32_t v)
{
    return le16(v & 0xFFFF) + le16(v >> 16);
}

inline std::string f32(float v)
{
    return le32(std::bit_cast<std::uint32_t>(v));
}

inline std::string f64(double v)
{
    const auto bits = std::bit_cast<std::uint64_t>(v);
    return le32(static_cast<std::uint32_t>(bits)) + le32(static_cast<std::uint32_t>(bits >> 32));
}

// A record: tag, length including the 8-byte header, body.
inline std::string record(const char (&tag)[5], const std::string& body)
{
    return std::string(tag, 4) + le32(static_cast<std::uint32_t>(body.size()) + 8) + body;
}

} // namespace testsupport
