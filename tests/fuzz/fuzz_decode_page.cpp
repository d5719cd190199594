// Page decoding and the other code-page conversions of arriving bytes; whatever comes in, the text that
// comes out is valid UTF-8 and writes back as GBK without a byte a strict reader rejects.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "web/codepage.h"

namespace {

bool ValidUtf8(const std::string& text) {
    return tallowin::Utf8BytesToText(text) == text;
}

// Single bytes below 0x80, or a lead byte 0x81..0xFE with a trail byte 0x40..0xFE other than 0x7F; and every
// pair decodes to a character outside private use (the user-defined areas GBK readers reject).
bool StrictGbk(const std::string& gbk) {
    for (std::size_t i = 0; i < gbk.size(); ++i) {
        const auto lead = static_cast<unsigned char>(gbk[i]);
        if (lead < 0x80)
            continue;
        if (lead == 0x80 || lead == 0xFF || i + 1 >= gbk.size())
            return false;
        const auto trail = static_cast<unsigned char>(gbk[i + 1]);
        if (trail < 0x40 || trail == 0x7F || trail == 0xFF)
            return false;
        const std::string text = tallowin::GbkToUtf8(gbk.substr(i, 2));
        if (text == "\xEF\xBF\xBD" || (text >= "\xEE\x80\x80" && text <= "\xEF\xA3\xBF"))
            return false;
        ++i;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string page = tallowin::DecodePage(bytes);
    if (!ValidUtf8(page) || page.find('\0') != std::string::npos)
        std::abort();
    const std::string gbk = tallowin::Utf8ToGbk(page);
    if (!StrictGbk(gbk))
        std::abort();
    if (tallowin::FitsGbk(page) && tallowin::GbkToUtf8(gbk) != page)
        std::abort();
    tallowin::GbkToUtf8(bytes);
    tallowin::Big5ToSimplified(bytes);
    tallowin::Utf16LeBytesToText(bytes);
    tallowin::Utf8BytesToText(bytes);
    return 0;
}
