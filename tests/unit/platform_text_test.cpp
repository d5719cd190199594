#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "support.h"
#include "text_tables.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Rows every build must print, whatever converters it uses.
TEST(TextTables, HoldTheKnownRows) {
    const std::string tables = testing_support::TextTables();
    for (const char* row : {
             "gbk-decode b0a1 e5958a\n",       // 啊
             "gbk-decode d6d0 e4b8ad\n",       // 中
             "gbk-decode 81 efbfbd\n",         // a lead byte at the end
             "gbk-decode 8130 efbfbd30\n",     // a lead byte before a byte that cannot follow it
             "gbk-encode e4b8ad d6d0\n",       // 中
             "gbk-encode f09f9880 3f\n",       // a character GBK lacks becomes "?"
             "gbk-length e4b8ad 2 fits\n",     // 中
             "gbk-length f09f9880 1 lacks\n",  // counted as the one "?" it becomes
             "md5  d41d8cd98f00b204e9800998ecf8427e 8f00b204e9800998 D41D8CD98F00B204E9800998ECF8427E\n",
             "md5-bytes 616263 900150983cd24fb0d6963f7d28e17f72\n",
         }) {
        EXPECT_NE(tables.find(row), std::string::npos) << row;
    }
}

#ifdef _WIN32
// The run under Wine is meant to see a seller's Chinese Windows: narrow text in code page 936, wide paths needed.
TEST(TextTables, RunUnderTheExpectedAnsiCodePage) {
    const char* expected = std::getenv("TALLOWIN_EXPECT_ACP");
    if (!expected)
        GTEST_SKIP() << "TALLOWIN_EXPECT_ACP is not set";
    EXPECT_EQ(std::to_string(GetACP()), expected);
}

// The tables of this build (the system's code pages and CNG) against those the Linux build (ICU and OpenSSL)
// printed, named by TALLOWIN_TEXT_TABLES.
TEST(TextTables, EqualToTheLinuxBuild) {
    const char* reference = std::getenv("TALLOWIN_TEXT_TABLES");
    ASSERT_TRUE(reference != nullptr && *reference) << "TALLOWIN_TEXT_TABLES names no table of the Linux build";
    const std::string linux = testing_support::ReadFileBytes(std::string(reference));
    ASSERT_FALSE(linux.empty()) << reference;
    const std::string windows = testing_support::TextTables();
    std::istringstream expectedLines(linux);
    std::istringstream actualLines(windows);
    std::string expected;
    std::string actual;
    std::map<std::string, int> differences;
    int shown = 0;
    int lines = 0;
    while (std::getline(expectedLines, expected)) {
        ++lines;
        if (!std::getline(actualLines, actual))
            actual = "(no line)";
        if (expected != actual) {
            ++differences[expected.substr(0, expected.find(' '))];
            if (++shown <= 20)
                ADD_FAILURE() << "Linux:   " << expected << "\nWindows: " << actual;
        }
    }
    EXPECT_FALSE(std::getline(actualLines, actual)) << "more lines than the Linux build: " << actual;
    for (const auto& [section, count] : differences)
        ADD_FAILURE() << section << ": " << count << " lines differ";
    EXPECT_GT(lines, 100000);
}
#endif

}  // namespace
