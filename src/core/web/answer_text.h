#pragma once
// How an answer other than the item page becomes text: decoded once, when it arrives, by the charset it declares,
// else as UTF-8 when its bytes plainly are, else by the encoding its service is known to send; an answer that is not
// valid in that encoding but is valid in the other is read in the other.

#include <optional>
#include <string>
#include <string_view>

namespace tallowin {

enum class TextEncoding { Gbk, Utf8 };

// The charset an answer declares: its Content-Type header, else a "charset=" in its first 2 KB, any letter case.
// GBK, GB2312 and GB18030 are read as GBK; nothing, or a name of neither, declares nothing.
std::optional<TextEncoding> DeclaredEncoding(std::string_view contentType, std::string_view bytes);

// Whether the bytes are well-formed in that encoding. GBK: ASCII, or a lead byte 0x81-0xFE followed by a trail
// byte 0x40-0x7E or 0x80-0xFE.
bool ValidUtf8(std::string_view bytes);
bool ValidGbk(std::string_view bytes);

// Whether an answer that declares no charset is read as UTF-8 whatever its service is known to send: its bytes are
// valid UTF-8 and hold a character from U+0800 on, where every Chinese character lies. Chinese GBK text almost
// never forms such sequences, while about one GB2312 character in seven has bytes that form a two-byte UTF-8
// character (U+0080-U+07FF), so a text whose only wide characters are two-byte ones is left to its service.
bool UndeclaredUtf8(std::string_view bytes);

// The answer as UTF-8 text: zero bytes become spaces first; what stays invalid becomes U+FFFD.
std::string DecodeAnswer(std::string bytes, std::string_view contentType, TextEncoding byDefault);

}  // namespace tallowin
