#include "web/codepage.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>

#include "web/codepage_system.h"
#include "web/utf8.h"

namespace tallowin {
namespace {

// GBK length of every BMP code point: 0 (no form), 1 or 2, taken once from the system's converter so that counting
// agrees with what Utf8ToGbk writes. Code page 936 also maps private-use characters (GBK's user-defined areas, and
// the stray bytes 0x80 and 0xFF); readers that hold to GBK reject those bytes, so such characters have no form here.
struct GbkLengthTable {
    std::array<std::uint8_t, 0x10000> length{};

    GbkLengthTable() {
        system_codepage::FillGbkLengths(length);
        for (char32_t c = 0; c < 0x80; ++c)
            length[c] = 1;
        for (char32_t c = 0xE000; c <= 0xF8FF; ++c)
            length[c] = 0;
    }
};

const GbkLengthTable& LengthTable() {
    static const GbkLengthTable table;
    return table;
}

const std::uint8_t* Bytes(std::string_view text) {
    return reinterpret_cast<const std::uint8_t*>(text.data());
}

// Valid UTF-8 copied as it is; every maximal invalid subsequence becomes U+FFFD.
void AppendValidUtf8(std::string_view bytes, std::string& out) {
    const std::uint8_t* s = Bytes(bytes);
    const auto n = static_cast<std::int32_t>(bytes.size());
    std::int32_t i = 0;
    while (i < n) {
        const std::int32_t runStart = i;
        while (i < n && s[i] < 0x80)
            ++i;
        out.append(bytes.data() + runStart, static_cast<std::size_t>(i - runStart));
        if (i >= n)
            break;
        const std::int32_t charStart = i;
        if (utf8::Next(s, i, n) < 0)
            out.append("\xEF\xBF\xBD");
        else
            out.append(bytes.data() + charStart, static_cast<std::size_t>(i - charStart));
    }
}

// A lone surrogate becomes U+FFFD.
std::string Utf16UnitsToUtf8(std::u16string_view units) {
    std::string out;
    out.reserve(units.size() * 3);
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        utf8::Append(out, c);
    }
    return out;
}

// UTF-8 to the UTF-16 the GBK converter takes: every character without a GBK form (invalid sequences
// included) becomes `replacement`.
std::u16string Utf8ToUtf16(std::string_view text, char16_t replacement) {
    std::u16string units;
    units.reserve(text.size());
    const std::uint8_t* s = Bytes(text);
    const auto n = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < n) {
        const std::int32_t c = utf8::Next(s, i, n);
        if (c < 0 || GbkByteLength(static_cast<char32_t>(c)) == 0)
            units.push_back(replacement);
        else
            units.push_back(static_cast<char16_t>(c));
    }
    return units;
}

// Bytes of `bytes` once every maximal invalid subsequence is U+FFFD (which may take as many bytes as the
// subsequence did, so `valid` says whether there was any).
std::size_t RepairedUtf8Length(std::string_view bytes, bool& valid) {
    const std::uint8_t* s = Bytes(bytes);
    const auto n = static_cast<std::int32_t>(bytes.size());
    std::size_t length = 0;
    valid = true;
    std::int32_t i = 0;
    while (i < n) {
        if (s[i] < 0x80) {
            ++i;
            ++length;
            continue;
        }
        const std::int32_t start = i;
        if (utf8::Next(s, i, n) < 0) {
            valid = false;
            length += 3;
        } else {
            length += static_cast<std::size_t>(i - start);
        }
    }
    return length;
}

std::string_view UpToZero(std::string_view bytes) {
    const std::size_t zero = bytes.find('\0');
    return zero == std::string_view::npos ? bytes : bytes.substr(0, zero);
}

}  // namespace

int GbkByteLength(char32_t codePoint) {
    if (codePoint < 0x80)
        return 1;
    if (codePoint > 0xFFFF)
        return 0;
    return LengthTable().length[codePoint];
}

std::string Utf16ToUtf8(std::u16string_view units) {
    return Utf16UnitsToUtf8(units);
}

std::string DecodePage(std::string page) {
    std::replace(page.begin(), page.end(), '\0', ' ');
    if (page.find("charset=\"gbk") != std::string::npos || page.find("charset=GBK") != std::string::npos)
        return GbkToUtf8(page);
    if (page.size() > static_cast<std::size_t>(INT32_MAX))
        return {};
    // Most pages are valid UTF-8 and keep their buffer.
    bool valid = true;
    const std::size_t length = RepairedUtf8Length(page, valid);
    if (valid)
        return page;
    std::string out;
    out.reserve(length);
    AppendValidUtf8(page, out);
    return out;
}

std::string GbkToUtf8(std::string_view gbk) {
    if (gbk.empty() || gbk.size() > static_cast<std::size_t>(INT32_MAX))
        return {};
    return system_codepage::GbkToUtf8(gbk);
}

std::string Utf8ToGbk(std::string_view text, char replacement) {
    if (text.empty() || text.size() > static_cast<std::size_t>(INT32_MAX))
        return {};
    // Characters without a strict GBK form are replaced before the converter sees them.
    return system_codepage::Utf16ToGbk(Utf8ToUtf16(text, static_cast<char16_t>(static_cast<unsigned char>(replacement))));
}

bool FitsGbk(std::string_view text) {
    const std::uint8_t* s = Bytes(text);
    const auto n = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < n) {
        const std::int32_t c = utf8::Next(s, i, n);
        if (c < 0 || GbkByteLength(static_cast<char32_t>(c)) == 0)
            return false;
    }
    return true;
}

std::string Utf8BytesToText(std::string_view bytes) {
    const std::string_view text = UpToZero(bytes);
    std::string out;
    out.reserve(text.size());
    AppendValidUtf8(text, out);
    return out;
}

std::string Utf16LeBytesToText(std::string_view bytes) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto unit =
            static_cast<char16_t>(static_cast<std::uint8_t>(bytes[i]) | (static_cast<std::uint8_t>(bytes[i + 1]) << 8));
        if (unit == 0)
            break;
        units.push_back(unit);
    }
    return Utf16UnitsToUtf8(units);
}

std::string Big5ToSimplified(std::string_view big5) {
    const std::string_view text = UpToZero(big5);
    if (text.empty() || text.size() > static_cast<std::size_t>(INT32_MAX))
        return {};
    return Utf16UnitsToUtf8(system_codepage::Big5ToSimplifiedUnits(text));
}

}  // namespace tallowin
