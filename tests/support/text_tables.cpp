#include "text_tables.h"

#include <cstdio>
#include <string>
#include <vector>

#include "collector/category_schema.h"
#include "web/codepage.h"
#include "web/md5.h"
#include "web/text.h"
#include "web/utf8.h"

namespace testing_support {
namespace {

std::string Hex(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        out += kDigits[static_cast<unsigned char>(c) >> 4];
        out += kDigits[static_cast<unsigned char>(c) & 0x0F];
    }
    return out;
}

std::string Utf8(char32_t c) {
    std::string out;
    tallowin::utf8::Append(out, c);
    return out;
}

std::string Line(const char* section, const std::string& input, const std::string& output) {
    return std::string(section) + " " + Hex(input) + " " + Hex(output) + "\n";
}

// For outputs that are ASCII already.
std::string TextLine(const char* section, const std::string& input, const std::string& output) {
    return std::string(section) + " " + Hex(input) + " " + output + "\n";
}

}  // namespace

std::string TextTables() {
    using namespace tallowin;
    std::string out;
    // Every byte after every lead byte (and the single bytes above ASCII, alone, before ASCII and at the end).
    for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
        const std::string one(1, static_cast<char>(lead));
        out += Line("gbk-decode", one, GbkToUtf8(one));
        out += Line("gbk-decode", one + "A", GbkToUtf8(one + "A"));
        for (unsigned trail = 0; trail <= 0xFF; ++trail) {
            const std::string pair = one + static_cast<char>(trail);
            out += Line("gbk-decode", pair, GbkToUtf8(pair));
        }
    }
    // Every BMP character to GBK ("?" where GBK lacks it), its counted GBK length and back; then characters beyond
    // the BMP and broken UTF-8.
    std::vector<std::string> texts;
    for (char32_t c = 1; c < 0x10000; ++c) {
        if (c < 0xD800 || c > 0xDFFF)
            texts.push_back(Utf8(c));
    }
    for (const char32_t c : {U'\U0001F600', U'\U00020000', U'\U0010FFFF'})
        texts.push_back(Utf8(c));
    for (const char* broken : {"\xFF", "\xC3", "\xE4\xB8", "\xED\xA0\x80", "\xF0\x9F\x98", "\x80\x80", "\xC0\xAF"})
        texts.push_back(broken);
    for (const std::string& text : texts) {
        const std::string gbk = Utf8ToGbk(text);
        out += Line("gbk-encode", text, gbk);
        out +=
            TextLine("gbk-length", text, std::to_string(TextByteLength(text)) + (FitsGbk(text) ? " fits" : " lacks"));
        out += Line("gbk-round", gbk, GbkToUtf8(gbk));
    }
    out += Line("gbk-encode", "a中\U0001F600€b", Utf8ToGbk("a中\U0001F600€b", '#'));

    // Sale names cut to 16 GBK bytes as full-width characters and turned back to half-width.
    const std::vector<std::string> names = {
        "红色",
        "XXL加大码宽松款",
        "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
        "abc def ghi jkl mno",
        "ＡＢＣ　ＤＥＦ　ＧＨＩ　ＪＫＬ",
        "红色 XL（现货）限量款2024新品",
        "~!@#$%^&*()_+{}|:<>?`-=[];',./",
        "混合Mixed全角ｆｕｌｌ半角half",
        "藏青色/深蓝色/黑色/白色/灰色",
        "😀表情😀超过十六个字节的名称",
    };
    for (const std::string& name : names)
        out += Line("sale-name", name, CutLongSaleName(name));

    // MD5 over the GBK bytes of texts and over raw bytes: the padding edges (55, 56, 63, 64, 65 bytes), a megabyte.
    std::vector<std::string> inputs = {"",
                                       "a",
                                       "abc",
                                       "message digest",
                                       "abcdefghijklmnopqrstuvwxyz",
                                       "宝贝标题",
                                       "1700000000123春季新款610000000001",
                                       std::string("\0\x01\xFF", 3)};
    for (const std::size_t length : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 1000000u})
        inputs.push_back(std::string(length, 'a'));
    for (const std::string& input : inputs) {
        out += TextLine("md5", input, Md5Hex(input) + " " + Md5Hex16(input) + " " + Md5HexUpper(input));
        out += TextLine("md5-bytes", input, Md5HexOfBytes(input));
    }
    return out;
}

}  // namespace testing_support
