/*
 * Supplies the GBK, Big5 and case-folding conversions through ICU on systems other than Windows.
 * Converters are kept per thread in ThreadConverters and reached through Converters(). Each
 * converting call resets its converter afterwards, so the state one call leaves cannot affect the
 * next. FillGbkLengths opens a converter of its own to read the round-trip set once.
 */
#ifndef _WIN32

#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>
#include <unicode/uset.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "web/codepage_system.h"

namespace tallowin::system_codepage {
namespace {

// "windows-936" is code page 936 as Windows has it: trail bytes 0x5C and 0x7C belong to their lead byte.
constexpr const char* kGbkName = "windows-936";
constexpr const char* kBig5Name = "windows-950";

// Lets unique_ptr close a converter through ucnv_close.
struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

ConverterPtr OpenConverter(const char* name) {
    UErrorCode status = U_ZERO_ERROR;
    ConverterPtr converter(ucnv_open(name, &status));
    // A failed open yields null, and every caller tests for that before use.
    if (U_FAILURE(status))
        return nullptr;
    return converter;
}

// ICU converters keep state and must not be shared between threads; five workers decode pages at once.
struct ThreadConverters {
    // The GBK converter opens with the thread's first call; Big5 and the simplifier open only when
    // Big5 is first decoded on that thread.
    ConverterPtr gbk = OpenConverter(kGbkName);
    ConverterPtr big5;
    std::unique_ptr<icu::Transliterator> simplifier;
    bool simplifierTried = false;
};

ThreadConverters& Converters() {
    // One set per thread, created on first use and kept until the thread ends.
    thread_local ThreadConverters converters;
    return converters;
}

}  // namespace

// The converter's round-trip set: fallbacks (one-way mappings) give no form.
void FillGbkLengths(std::array<std::uint8_t, 0x10000>& length) {
    ConverterPtr converter = OpenConverter(kGbkName);
    if (!converter)
        return;
    UErrorCode status = U_ZERO_ERROR;
    USet* set = uset_openEmpty();
    ucnv_getUnicodeSet(converter.get(), set, UCNV_ROUNDTRIP_SET, &status);
    const int32_t ranges = U_SUCCESS(status) ? uset_getItemCount(set) : 0;
    for (int32_t r = 0; r < ranges; ++r) {
        UChar32 first = 0;
        UChar32 last = 0;
        UErrorCode itemStatus = U_ZERO_ERROR;
        // uset_getItem returns a nonzero string length for string items; only ranges are walked.
        if (uset_getItem(set, r, &first, &last, nullptr, 0, &itemStatus) != 0 || U_FAILURE(itemStatus))
            continue;  // a string item, not a range
        // Starts at 0x80 because the caller sets ASCII, and stops below 0x10000 because the table
        // covers the BMP only.
        for (UChar32 c = std::max<UChar32>(first, 0x80); c <= last && c < 0x10000; ++c) {
            const UChar unit = static_cast<UChar>(c);
            char bytes[8];
            UErrorCode convStatus = U_ZERO_ERROR;
            const int32_t n = ucnv_fromUChars(converter.get(), bytes, sizeof bytes, &unit, 1, &convStatus);
            // A single unit that converts to anything other than exactly two bytes counts as
            // having no form.
            length[static_cast<std::size_t>(c)] = U_SUCCESS(convStatus) && n == 2 ? 2 : 0;
        }
    }
    uset_close(set);
}

// Sized exactly: a first pass counts, so a page near the body limit never holds three times its size in
// reserve for the rest of the item's life.
std::string GbkToUtf8(std::string_view bytes) {
    UConverter* converter = Converters().gbk.get();
    if (converter == nullptr)
        return {};
    UErrorCode status = U_ZERO_ERROR;
    // With no buffer, this call only measures, and ICU reports that as U_BUFFER_OVERFLOW_ERROR,
    // which is therefore let through below.
    const int32_t length =
        ucnv_toAlgorithmic(UCNV_UTF8, converter, nullptr, 0, bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    // Resetting drops the state the measuring call left, so the second call starts from the same
    // point.
    ucnv_reset(converter);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return {};
    std::string out(static_cast<std::size_t>(length), '\0');
    status = U_ZERO_ERROR;
    const int32_t n = ucnv_toAlgorithmic(UCNV_UTF8, converter, out.data(), length, bytes.data(),
                                         static_cast<int32_t>(bytes.size()), &status);
    ucnv_reset(converter);
    // Exactly `length` bytes are allotted, so ICU writes no terminating zero, which is a warning
    // and not a failure. A count that differs from the measured one gives "".
    if (U_FAILURE(status) || n != length)
        return {};
    return out;
}

std::string Utf16ToGbk(std::u16string_view units) {
    UConverter* converter = Converters().gbk.get();
    if (converter == nullptr || units.size() > static_cast<std::size_t>(INT32_MAX / 2 - 1))
        return {};
    UErrorCode status = U_ZERO_ERROR;
    // Two bytes per unit are enough because every unit has a one- or two-byte form. 1000 units get
    // 2002 bytes, and the guard above keeps that size within int32_t.
    std::string out(units.size() * 2 + 2, '\0');
    const int32_t n = ucnv_fromUChars(converter, out.data(), static_cast<int32_t>(out.size()), units.data(),
                                      static_cast<int32_t>(units.size()), &status);
    ucnv_reset(converter);
    if (U_FAILURE(status))
        return {};
    // Trims the buffer to the bytes ICU actually wrote.
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::u16string Big5ToSimplifiedUnits(std::string_view big5) {
    ThreadConverters& converters = Converters();
    if (!converters.big5)
        converters.big5 = OpenConverter(kBig5Name);
    // Creation is tried once per thread; on failure the simplifier stays null and the text comes
    // back unsimplified.
    if (!converters.simplifierTried) {
        converters.simplifierTried = true;
        UErrorCode status = U_ZERO_ERROR;
        converters.simplifier.reset(
            icu::Transliterator::createInstance("Traditional-Simplified", UTRANS_FORWARD, status));
        if (U_FAILURE(status))
            converters.simplifier.reset();
    }
    if (!converters.big5)
        return {};
    std::u16string units(big5.size() + 1, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = ucnv_toUChars(converters.big5.get(), units.data(), static_cast<int32_t>(units.size()),
                                    big5.data(), static_cast<int32_t>(big5.size()), &status);
    ucnv_reset(converters.big5.get());
    if (U_FAILURE(status))
        return {};
    // Only the `n` units ICU wrote are handed to the transliterator, not the whole buffer.
    icu::UnicodeString unicode(units.data(), n);
    if (converters.simplifier)
        converters.simplifier->transliterate(unicode);
    return std::u16string(unicode.getBuffer(), static_cast<std::size_t>(unicode.length()));
}

char32_t FoldCase(char32_t c) {
    return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

}  // namespace tallowin::system_codepage

#endif
