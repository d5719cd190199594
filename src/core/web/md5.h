#pragma once
// MD5 over the GBK bytes of a text, as the item services and picture names expect.

#include <string>
#include <string_view>

namespace tallowin {

std::string Md5HexOfBytes(std::string_view bytes);  // 32 lower-case hex digits over raw bytes
std::string Md5Hex(std::string_view text);          // 32 lower-case hex over the GBK bytes of the text
std::string Md5Hex16(std::string_view text);        // characters 9 to 24 of Md5Hex
std::string Md5HexUpper(std::string_view text);     // Md5Hex in upper case

}  // namespace tallowin
