// UnescapeJs without a script engine: the text is read as the body of a single-quoted JavaScript string
// literal (its escapes decoded), then the result goes through the browser's unescape() (%uXXXX, %XX).

#include <cstdint>
#include <optional>
#include <string>

#include "web/codepage.h"
#include "web/text.h"
#include "web/utf8.h"

namespace tallowin {
namespace {

constexpr std::string_view kLineBreakPlaceholder = "{$}";

int HexValue(char32_t c) {
    if (c >= '0' && c <= '9') {
        return static_cast<int>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<int>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<int>(c - 'A' + 10);
    }
    return -1;
}

std::u32string DecodeCodePoints(std::string_view utf8) {
    std::u32string out;
    out.reserve(utf8.size());
    const auto* s = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const int32_t n = static_cast<int32_t>(utf8.size());
    int32_t i = 0;
    while (i < n) {
        const int32_t c = utf8::Next(s, i, n);
        out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    return out;
}

void AppendUnits(std::u16string& out, char32_t c) {
    if (c <= 0xFFFF) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        out.push_back(utf8::LeadSurrogate(c));
        out.push_back(utf8::TrailSurrogate(c));
    }
}

// The escapes of a string literal. nullopt when the text could not be the body of a literal: a line break
// inside it, or a backslash that would escape the closing quote.
std::optional<std::u16string> DecodeLiteral(const std::u32string& text) {
    std::u16string out;
    out.reserve(text.size());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char32_t c = text[i];
        if (c == '\n' || c == '\r') {
            return std::nullopt;
        }
        if (c != '\\') {
            AppendUnits(out, c);
            continue;
        }
        if (i + 1 >= n) {
            return std::nullopt;
        }
        const char32_t e = text[++i];
        switch (e) {
            case 'n':
                out.push_back(u'\n');
                break;
            case 't':
                out.push_back(u'\t');
                break;
            case 'r':
                out.push_back(u'\r');
                break;
            case 'b':
                out.push_back(u'\b');
                break;
            case 'f':
                out.push_back(u'\f');
                break;
            case 'v':
                out.push_back(u'\v');
                break;
            case '\r':
                // A backslash before a line break continues the literal on the next line.
                if (i + 1 < n && text[i + 1] == '\n') {
                    ++i;
                }
                break;
            case '\n':
                break;
            case 'x': {
                const int hi = i + 2 < n ? HexValue(text[i + 1]) : -1;
                const int lo = hi >= 0 ? HexValue(text[i + 2]) : -1;
                if (lo >= 0) {
                    out.push_back(static_cast<char16_t>(hi * 16 + lo));
                    i += 2;
                } else {
                    out.push_back(u'x');
                }
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    // Legacy octal escape: up to three digits while the value stays below 256.
                    int value = static_cast<int>(e - '0');
                    const std::size_t maxDigits = e <= '3' ? 3 : 2;
                    std::size_t digits = 1;
                    while (digits < maxDigits && i + 1 < n && text[i + 1] >= '0' && text[i + 1] <= '7') {
                        value = value * 8 + static_cast<int>(text[++i] - '0');
                        ++digits;
                    }
                    out.push_back(static_cast<char16_t>(value));
                } else {
                    AppendUnits(out, e);
                }
                break;
        }
    }
    return out;
}

int HexUnit(char16_t c) {
    return c < 0x80 ? HexValue(c) : -1;
}

// unescape(): "%uXXXX" gives the code unit, "%XX" the Latin-1 character; anything malformed stays as it is.
std::u16string Unescape(const std::u16string& text) {
    std::u16string out;
    out.reserve(text.size());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t c = text[i];
        if (c == u'%') {
            if (i + 5 < n && text[i + 1] == u'u') {
                int value = 0;
                bool ok = true;
                for (std::size_t k = 2; ok && k <= 5; ++k) {
                    const int digit = HexUnit(text[i + k]);
                    ok = digit >= 0;
                    value = value * 16 + digit;
                }
                if (ok) {
                    out.push_back(static_cast<char16_t>(value));
                    i += 5;
                    continue;
                }
            }
            if (i + 2 < n) {
                const int hi = HexUnit(text[i + 1]);
                const int lo = HexUnit(text[i + 2]);
                if (hi >= 0 && lo >= 0) {
                    out.push_back(static_cast<char16_t>(hi * 16 + lo));
                    i += 2;
                    continue;
                }
            }
        }
        out.push_back(c);
    }
    return out;
}

}  // namespace

std::string UnescapeJs(std::string_view text) {
    std::string prepared = ReplaceAll(text, "\r\n", kLineBreakPlaceholder);
    if (!prepared.empty() && prepared.front() == '\r') {
        prepared = ReplaceAll(prepared, "\r", "");
    }
    prepared = ReplaceAll(prepared, "\\u", "%u");
    const std::optional<std::u16string> literal = DecodeLiteral(DecodeCodePoints(prepared));
    if (!literal) {
        return {};
    }
    // The script literal was single-quoted, so quotes travelled as "’" and all come back as "'".
    std::string result = ReplaceAll(Utf16ToUtf8(Unescape(*literal)), "’", "'");
    return ReplaceAll(result, kLineBreakPlaceholder, "\r\n");
}

}  // namespace tallowin
