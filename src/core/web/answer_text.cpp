/*
 * Chooses the encoding of a fetched answer and turns its bytes into UTF-8 text. DecodeAnswer
 * replaces zero bytes, then asks DeclaredEncoding for a charset from the Content-Type header or
 * the first 2048 bytes. Undeclared bytes that are valid UTF-8 and hold a character from U+0800 on
 * are returned untouched. Otherwise GBK and UTF-8 are swapped when the bytes are valid only in the
 * other, and then converted.
 */
#include "web/answer_text.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "web/codepage.h"
#include "web/text.h"
#include "web/utf8.h"

namespace tallowin {
namespace {

// Only this many leading bytes of the body are searched for a charset, so a "charset=" further in
// is never taken as a declaration.
constexpr std::size_t kDeclarationReach = 2048;

// The name after the first "charset=" of `text`, lower case; "" when there is none.
std::string CharsetName(std::string_view text) {
    const std::size_t at = FindText(text, "charset=", 0, true);
    if (at == std::string_view::npos)
        return {};
    // 8 is the length of "charset="; quotes and spaces after it are skipped, and the name runs
    // over letters, digits, '-' and '_', so `text/html; charset="GBK"` gives "gbk".
    std::size_t start = at + 8;
    while (start < text.size() && (text[start] == '"' || text[start] == '\'' || text[start] == ' '))
        ++start;
    std::size_t end = start;
    while (end < text.size() &&
           (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '-' || text[end] == '_'))
        ++end;
    return ToLowerAscii(text.substr(start, end - start));
}

std::optional<TextEncoding> EncodingNamed(const std::string& name) {
    if (name == "gbk" || name == "gb2312" || name == "gb18030" || name == "x-gbk" || name == "cp936")
        return TextEncoding::Gbk;
    if (name == "utf-8" || name == "utf8")
        return TextEncoding::Utf8;
    return std::nullopt;
}

}  // namespace

std::optional<TextEncoding> DeclaredEncoding(std::string_view contentType, std::string_view bytes) {
    // A non-empty header name decides alone: an unknown one such as "latin1" yields nothing, and
    // the body is not searched at all.
    if (const std::string header = CharsetName(contentType); !header.empty())
        return EncodingNamed(header);
    return EncodingNamed(CharsetName(bytes.substr(0, std::min(bytes.size(), kDeclarationReach))));
}

bool ValidUtf8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto n = static_cast<std::int32_t>(bytes.size());
    for (std::int32_t i = 0; i < n;) {
        if (utf8::Next(s, i, n) < 0)
            return false;
    }
    return true;
}

bool ValidGbk(std::string_view bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        // A lead byte at the very end has no trail, so a lone 0xD6 as the last byte makes the text
        // invalid.
        if (c == 0x80 || c == 0xFF || i + 1 >= n)
            return false;
        const unsigned char trail = s[i + 1];
        if (trail < 0x40 || trail == 0x7F || trail == 0xFF)
            return false;
        i += 2;
    }
    return true;
}

bool UndeclaredUtf8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto n = static_cast<std::int32_t>(bytes.size());
    bool wide = false;
    for (std::int32_t i = 0; i < n;) {
        const std::int32_t c = utf8::Next(s, i, n);
        if (c < 0)
            return false;
        wide = wide || c >= 0x800;
    }
    return wide;
}

std::string DecodeAnswer(std::string bytes, std::string_view contentType, TextEncoding byDefault) {
    // Zeros go first so that the UTF-8 fallback, which stops at the first zero byte, keeps the
    // whole text.
    std::replace(bytes.begin(), bytes.end(), '\0', ' ');
    const std::optional<TextEncoding> declared = DeclaredEncoding(contentType, bytes);
    TextEncoding encoding = declared.value_or(byDefault);
    if (!declared && UndeclaredUtf8(bytes))
        return bytes;  // valid as it stands: no second pass over it
    // With no declaration and GBK as default, "é" in UTF-8 (C3 A9) lies below U+0800 and reaches
    // here; C3 A9 is also a valid GBK pair, so it is read as GBK.
    if (encoding == TextEncoding::Gbk && !ValidGbk(bytes) && ValidUtf8(bytes))
        encoding = TextEncoding::Utf8;
    else if (encoding == TextEncoding::Utf8 && !ValidUtf8(bytes) && ValidGbk(bytes))
        encoding = TextEncoding::Gbk;
    if (encoding == TextEncoding::Gbk)
        return GbkToUtf8(bytes);
    if (ValidUtf8(bytes))
        return bytes;
    return Utf8BytesToText(bytes);
}

}  // namespace tallowin
