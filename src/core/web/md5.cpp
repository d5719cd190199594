#include "web/md5.h"

#include <openssl/evp.h>

#include <cctype>

#include "web/codepage.h"

namespace tallowin {

std::string Md5HexOfBytes(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1) {
        return {};
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        hex.push_back(kDigits[digest[i] >> 4]);
        hex.push_back(kDigits[digest[i] & 0x0F]);
    }
    return hex;
}

std::string Md5Hex(std::string_view text) {
    return Md5HexOfBytes(Utf8ToGbk(text));
}

std::string Md5Hex16(std::string_view text) {
    const std::string hex = Md5Hex(text);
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
