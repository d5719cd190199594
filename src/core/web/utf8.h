#pragma once
// UTF-8 stepping of our own, the same on every system (the Windows build has no ICU): an ill-formed sequence is
// consumed up to its longest valid beginning, at least one byte, as ICU's U8_NEXT does, and each such piece
// counts as one character.

#include <cstdint>
#include <string>

namespace tallowin::utf8 {

// Whether `trail` may follow `lead` as the second byte of a well-formed sequence.
inline bool ValidSecond(std::uint8_t lead, std::uint8_t trail) {
    if (trail < 0x80 || trail > 0xBF)
        return false;
    switch (lead) {
        case 0xE0:
            return trail >= 0xA0;
        case 0xED:
            return trail <= 0x9F;
        case 0xF0:
            return trail >= 0x90;
        case 0xF4:
            return trail <= 0x8F;
        default:
            return lead >= 0xC2 && lead <= 0xF4;
    }
}

inline bool IsTrail(std::uint8_t byte) {
    return (byte & 0xC0) == 0x80;
}

// The code point at `i`, moving `i` past it; -1 for an ill-formed piece, moving past that piece.
inline std::int32_t Next(const std::uint8_t* s, std::int32_t& i, std::int32_t length) {
    const std::uint8_t lead = s[i++];
    if (lead < 0x80)
        return lead;
    const int trails = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    if (lead < 0xC2 || lead > 0xF4 || i == length || !ValidSecond(lead, s[i]))
        return -1;
    std::int32_t c = lead & (trails == 1 ? 0x1F : trails == 2 ? 0x0F : 0x07);
    for (int k = 0; k < trails; ++k) {
        if (i == length || !IsTrail(s[i]))
            return -1;
        c = (c << 6) | (s[i++] & 0x3F);
    }
    return c;
}

// The first byte of the well-formed character that byte `i` belongs to, or `i` itself when it belongs to none
// (ICU's U8_SET_CP_START).
inline std::int32_t CharacterStart(const std::uint8_t* s, std::int32_t start, std::int32_t i) {
    if (!IsTrail(s[i]) || i <= start)
        return i;
    const std::uint8_t b1 = s[i - 1];
    if (b1 >= 0xC2 && b1 <= 0xF4)
        return ValidSecond(b1, s[i]) ? i - 1 : i;
    if (!IsTrail(b1) || i - 1 <= start)
        return i;
    const std::uint8_t b2 = s[i - 2];
    if (b2 >= 0xE0 && b2 <= 0xF4)
        return ValidSecond(b2, b1) ? i - 2 : i;
    if (!IsTrail(b2) || i - 2 <= start)
        return i;
    const std::uint8_t b3 = s[i - 3];
    return b3 >= 0xF0 && b3 <= 0xF4 && ValidSecond(b3, b2) ? i - 3 : i;
}

inline void Append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// UTF-16 units of a code point above U+FFFF.
inline char16_t LeadSurrogate(char32_t c) {
    return static_cast<char16_t>(0xD7C0 + (c >> 10));
}
inline char16_t TrailSurrogate(char32_t c) {
    return static_cast<char16_t>(0xDC00 | (c & 0x3FF));
}

}  // namespace tallowin::utf8
