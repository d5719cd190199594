/*
 * Builds MD5 hex strings from the platform digest in system_md5::Digest. The text variants first
 * convert UTF-8 to GBK bytes and hash those. When the digest fails, every variant returns an empty
 * string.
 */
#include "web/md5.h"

#include <array>
#include <cctype>
#include <cstdint>

#include "web/codepage.h"
#include "web/md5_system.h"

namespace tallowin {

std::string Md5HexOfBytes(std::string_view bytes) {
    std::array<std::uint8_t, 16> digest{};
    if (!system_md5::Digest(bytes, digest))
        return {};
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(digest.size() * 2);
    for (const std::uint8_t byte : digest) {
        // High nibble first: byte 0xA5 gives "a5".
        hex.push_back(kDigits[byte >> 4]);
        hex.push_back(kDigits[byte & 0x0F]);
    }
    return hex;
}

std::string Md5Hex(std::string_view text) {
    return Md5HexOfBytes(Utf8ToGbk(text));
}

std::string Md5Hex16(std::string_view text) {
    const std::string hex = Md5Hex(text);
    // Offset 8 and length 16 take the middle half of the 32 digits; an empty hex from a failure
    // stays empty.
    return hex.size() == 32 ? hex.substr(8, 16) : std::string();
}

std::string Md5HexUpper(std::string_view text) {
    std::string hex = Md5Hex(text);
    for (char& c : hex) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return hex;
}

}  // namespace tallowin
