#pragma once
// The MD5 digest from the system's cryptography: OpenSSL on Linux (md5_openssl.cpp), CNG on Windows (md5_win.cpp).

#include <array>
#include <cstdint>
#include <string_view>

namespace tallowin::system_md5 {

// False when the system could not compute it.
bool Digest(std::string_view bytes, std::array<std::uint8_t, 16>& digest);

}  // namespace tallowin::system_md5
