#include "web/codepage.h"

#include <unicode/translit.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>
#include <unicode/uset.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <memory>

namespace tallowin {
namespace {

// "windows-936" is code page 936 as Windows has it: trail bytes 0x5C and 0x7C belong to their lead byte.
constexpr const char* kGbkName = "windows-936";
constexpr const char* kBig5Name = "windows-950";

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

ConverterPtr OpenConverter(const char* name) {
    UErrorCode status = U_ZERO_ERROR;
    ConverterPtr converter(ucnv_open(name, &status));
    if (U_FAILURE(status)) {
        return nullptr;
    }
    return converter;
}

// ICU converters keep state and must not be shared between threads; five workers decode pages at once.
struct ThreadConverters {
    ConverterPtr gbk = OpenConverter(kGbkName);
    ConverterPtr big5;
    std::unique_ptr<icu::Transliterator> simplifier;
    bool simplifierTried = false;
};

ThreadConverters& Converters() {
    thread_local ThreadConverters converters;
    return converters;
}

// GBK length of every BMP code point: 0 (no form), 1 or 2. Built once from the converter's round-trip set so
// that counting agrees with what Utf8ToGbk writes. Code page 936 also maps private-use characters (GBK's
// user-defined areas, and the stray bytes 0x80 and 0xFF); readers that hold to GBK reject those bytes, so such
// characters have no form here.
struct GbkLengthTable {
    std::array<std::uint8_t, 0x10000> length{};

    GbkLengthTable() {
        ConverterPtr converter = OpenConverter(kGbkName);
        if (!converter) {
            for (char32_t c = 0; c < 0x80; ++c) {
                length[c] = 1;
            }
            return;
        }
        UErrorCode status = U_ZERO_ERROR;
        USet* set = uset_openEmpty();
        ucnv_getUnicodeSet(converter.get(), set, UCNV_ROUNDTRIP_SET, &status);
        const int32_t ranges = U_SUCCESS(status) ? uset_getItemCount(set) : 0;
        for (int32_t r = 0; r < ranges; ++r) {
            UChar32 first = 0;
            UChar32 last = 0;
            UErrorCode itemStatus = U_ZERO_ERROR;
            if (uset_getItem(set, r, &first, &last, nullptr, 0, &itemStatus) != 0 || U_FAILURE(itemStatus)) {
                continue;  // a string item, not a range
            }
            for (UChar32 c = first; c <= last && c < 0x10000; ++c) {
                if (c < 0x80) {
                    length[c] = 1;
                    continue;
                }
                const UChar unit = static_cast<UChar>(c);
                char bytes[8];
                UErrorCode convStatus = U_ZERO_ERROR;
                const int32_t n = ucnv_fromUChars(converter.get(), bytes, sizeof bytes, &unit, 1, &convStatus);
                const bool privateUse = c >= 0xE000 && c <= 0xF8FF;
                const bool strict = U_SUCCESS(convStatus) && n == 2 && !privateUse;
                length[c] = strict ? 2 : 0;
            }
        }
        uset_close(set);
    }
};

const GbkLengthTable& LengthTable() {
    static const GbkLengthTable table;
    return table;
}

// Valid UTF-8 copied as it is; every maximal invalid subsequence becomes U+FFFD.
void AppendValidUtf8(std::string_view bytes, std::string& out) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const int32_t n = static_cast<int32_t>(bytes.size());
    int32_t i = 0;
    while (i < n) {
        int32_t runStart = i;
        while (i < n && s[i] < 0x80) {
            ++i;
        }
        out.append(bytes.data() + runStart, static_cast<std::size_t>(i - runStart));
        if (i >= n) {
            break;
        }
        const int32_t charStart = i;
        UChar32 c = 0;
        U8_NEXT(s, i, n, c);
        if (c < 0) {
            out.append("\xEF\xBF\xBD");
        } else {
            out.append(bytes.data() + charStart, static_cast<std::size_t>(i - charStart));
        }
    }
}

std::string Utf16UnitsToUtf8(const UChar* units, int32_t length) {
    std::string out;
    out.reserve(static_cast<std::size_t>(length) * 3);
    int32_t i = 0;
    while (i < length) {
        UChar32 c = 0;
        U16_NEXT(units, i, length, c);
        if (U_IS_SURROGATE(c)) {
            c = 0xFFFD;
        }
        char bytes[4];
        int32_t n = 0;
        U8_APPEND_UNSAFE(bytes, n, c);
        out.append(bytes, static_cast<std::size_t>(n));
    }
    return out;
}

// UTF-8 to the UTF-16 the GBK converter takes: every character without a GBK form (invalid sequences
// included) becomes `replacement`.
std::u16string Utf8ToUtf16(std::string_view utf8, char16_t replacement) {
    std::u16string units;
    units.reserve(utf8.size());
    const auto* s = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const int32_t n = static_cast<int32_t>(utf8.size());
    int32_t i = 0;
    while (i < n) {
        UChar32 c = 0;
        U8_NEXT(s, i, n, c);
        if (c < 0 || GbkByteLength(static_cast<char32_t>(c)) == 0) {
            units.push_back(replacement);
        } else {
            units.push_back(static_cast<char16_t>(c));
        }
    }
    return units;
}

// Sized exactly: a first pass counts, so a page near the body limit never holds three times its size in
// reserve for the rest of the item's life.
std::string DecodeWith(UConverter* converter, std::string_view bytes) {
    if (bytes.empty() || converter == nullptr || bytes.size() > static_cast<std::size_t>(INT32_MAX)) {
        return {};
    }
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        ucnv_toAlgorithmic(UCNV_UTF8, converter, nullptr, 0, bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    ucnv_reset(converter);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) {
        return {};
    }
    std::string out(static_cast<std::size_t>(length), '\0');
    status = U_ZERO_ERROR;
    const int32_t n = ucnv_toAlgorithmic(UCNV_UTF8, converter, out.data(), length, bytes.data(),
                                         static_cast<int32_t>(bytes.size()), &status);
    ucnv_reset(converter);
    if (U_FAILURE(status) || n != length) {
        return {};
    }
    return out;
}

// Bytes of `bytes` once every maximal invalid subsequence is U+FFFD (which may take as many bytes as the
// subsequence did, so `valid` says whether there was any).
std::size_t RepairedUtf8Length(std::string_view bytes, bool& valid) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const int32_t n = static_cast<int32_t>(bytes.size());
    std::size_t length = 0;
    valid = true;
    int32_t i = 0;
    while (i < n) {
        if (s[i] < 0x80) {
            ++i;
            ++length;
            continue;
        }
        const int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(s, i, n, c);
        if (c < 0) {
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
    if (codePoint < 0x80) {
        return 1;
    }
    if (codePoint > 0xFFFF) {
        return 0;
    }
    return LengthTable().length[codePoint];
}

std::string Utf16ToUtf8(std::u16string_view units) {
    return Utf16UnitsToUtf8(units.data(), static_cast<int32_t>(units.size()));
}

std::string DecodePage(std::string page) {
    std::replace(page.begin(), page.end(), '\0', ' ');
    if (page.find("charset=\"gbk") != std::string::npos || page.find("charset=GBK") != std::string::npos) {
        return GbkToUtf8(page);
    }
    if (page.size() > static_cast<std::size_t>(INT32_MAX)) {
        return {};
    }
    // Most pages are valid UTF-8 and keep their buffer.
    bool valid = true;
    const std::size_t length = RepairedUtf8Length(page, valid);
    if (valid) {
        return page;
    }
    std::string out;
    out.reserve(length);
    AppendValidUtf8(page, out);
    return out;
}

std::string GbkToUtf8(std::string_view gbk) {
    return DecodeWith(Converters().gbk.get(), gbk);
}

std::string Utf8ToGbk(std::string_view utf8, char replacement) {
    UConverter* converter = Converters().gbk.get();
    if (utf8.empty() || converter == nullptr) {
        return {};
    }
    // Characters without a strict GBK form are replaced before the converter sees them.
    const std::u16string units = Utf8ToUtf16(utf8, static_cast<char16_t>(static_cast<unsigned char>(replacement)));
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setSubstChars(converter, &replacement, 1, &status);
    status = U_ZERO_ERROR;
    std::string out(units.size() * 2 + 2, '\0');
    const int32_t n = ucnv_fromUChars(converter, out.data(), static_cast<int32_t>(out.size()), units.data(),
                                      static_cast<int32_t>(units.size()), &status);
    ucnv_reset(converter);
    if (U_FAILURE(status)) {
        return {};
    }
    out.resize(static_cast<std::size_t>(n));
    return out;
}

bool FitsGbk(std::string_view utf8) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const int32_t n = static_cast<int32_t>(utf8.size());
    int32_t i = 0;
    while (i < n) {
        UChar32 c = 0;
        U8_NEXT(s, i, n, c);
        if (c < 0 || GbkByteLength(static_cast<char32_t>(c)) == 0) {
            return false;
        }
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
        if (unit == 0) {
            break;
        }
        units.push_back(unit);
    }
    return Utf16UnitsToUtf8(units.data(), static_cast<int32_t>(units.size()));
}

std::string Big5ToSimplified(std::string_view big5) {
    ThreadConverters& converters = Converters();
    if (!converters.big5) {
        converters.big5 = OpenConverter(kBig5Name);
    }
    if (!converters.simplifierTried) {
        converters.simplifierTried = true;
        UErrorCode status = U_ZERO_ERROR;
        converters.simplifier.reset(
            icu::Transliterator::createInstance("Traditional-Simplified", UTRANS_FORWARD, status));
        if (U_FAILURE(status)) {
            converters.simplifier.reset();
        }
    }
    const std::string_view text = UpToZero(big5);
    if (text.empty() || !converters.big5) {
        return {};
    }
    std::u16string units(text.size() + 1, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = ucnv_toUChars(converters.big5.get(), units.data(), static_cast<int32_t>(units.size()),
                                    text.data(), static_cast<int32_t>(text.size()), &status);
    ucnv_reset(converters.big5.get());
    if (U_FAILURE(status)) {
        return {};
    }
    icu::UnicodeString unicode(units.data(), n);
    if (converters.simplifier) {
        converters.simplifier->transliterate(unicode);
    }
    return Utf16UnitsToUtf8(unicode.getBuffer(), unicode.length());
}

}  // namespace tallowin
