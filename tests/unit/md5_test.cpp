#include "web/md5.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tallowin {
namespace {

TEST(Md5, KnownDigests) {
    struct Case {
        std::string input;
        std::string bytesDigest;  // over the bytes as given
        std::string textDigest;   // over the GBK bytes of the text
    };
    // Expected values computed outside the program: printf TEXT | iconv -t GBK | md5sum.
    const std::vector<Case> cases = {
        {"", "d41d8cd98f00b204e9800998ecf8427e", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72", "900150983cd24fb0d6963f7d28e17f72"},
        {"中文测试abc", "e65b67c7bfbf30d79ee69fd3f9037924", "0a067733fe86aa3b854a79ecce938239"},
        {"淘宝宝贝图片", "", "eaa0d67cfc9f6570ff02cded65819d10"},
    };
    for (const Case& c : cases) {
        if (!c.bytesDigest.empty()) {
            EXPECT_EQ(Md5HexOfBytes(c.input), c.bytesDigest) << c.input;
        }
        EXPECT_EQ(Md5Hex(c.input), c.textDigest) << c.input;
    }
}

TEST(Md5, ShortAndUpperForms) {
    EXPECT_EQ(Md5Hex16("中文测试abc"), "fe86aa3b854a79ec");
    EXPECT_EQ(Md5HexUpper("中文测试abc"), "0A067733FE86AA3B854A79ECCE938239");
    EXPECT_EQ(Md5Hex16("").size(), 16u);
}

}  // namespace
}  // namespace tallowin
