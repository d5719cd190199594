// The file layer through the platform seam, with names a seller's titles give: on Windows every name must reach
// the system as the same UTF-16 text (never through the ANSI code page), checked here against names the compiler
// turned into paths by itself (u8 literals).

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "collector/picture_files.h"
#include "file_write.h"
#include "listing/workbook.h"
#include "platform.h"
#include "support.h"

namespace tallowin {
namespace {

namespace fs = std::filesystem;

std::string Text(std::u8string_view text) {
    return std::string(text.begin(), text.end());
}

// The names in the folder as the system lists them, in UTF-8.
std::set<std::string> Listing(const std::string& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(FilePath(folder), error))
        names.insert(PathText(entry.path().filename()));
    return names;
}

struct Name {
    const char* why;
    std::u8string_view name;
};

// Chinese, a space, what the item-folder rule keeps (full-width punctuation, brackets, "#&+=@!~'^$,;"), letters
// outside GBK and a character outside the BMP.
const std::vector<Name> kNames = {
    {"Chinese title", u8"春季新款连衣裙"},
    {"a space", u8"带 空格 的名字"},
    {"kept punctuation", u8"（现货）【包邮】#&+=@!~'^$,;"},
    {"letters GBK lacks", u8"Ünïcödé ẞ"},
    {"beyond the BMP", u8"表情😀"},
};

TEST(PlatformFiles, WriteReadRenameListAndRemoveNamesOfEveryKind) {
    testing_support::TempDir temp;
    const std::string root = temp.str();
    for (const Name& row : kNames) {
        SCOPED_TRACE(row.why);
        const std::string name = Text(row.name);
        const std::string file = root + "/" + name + ".txt";
        std::string error;
        ASSERT_TRUE(WriteFileAtomically(file, "first", &error)) << error;
        // The file the system holds has exactly this name.
        EXPECT_TRUE(fs::is_regular_file(temp.path() / fs::path(std::u8string(row.name) + u8".txt")));
        ASSERT_TRUE(WriteFileAtomically(file, "second", &error)) << error;
        std::string bytes;
        ASSERT_TRUE(ReadWholeFile(file, bytes));
        EXPECT_EQ(bytes, "second") << "the second write replaced the first";

        EnsureFolder(root + "/" + name);
        EXPECT_TRUE(fs::is_directory(temp.path() / fs::path(row.name)));
        ASSERT_TRUE(WriteFileAtomically(root + "/" + name + "/" + name + ".tbi", "picture", &error)) << error;
        EXPECT_EQ(Listing(root + "/" + name), std::set<std::string>{name + ".tbi"});

        std::FILE* opened = OpenFile(file, "rb");
        ASSERT_NE(opened, nullptr);
        std::fclose(opened);
    }
    std::set<std::string> expected;
    for (const Name& row : kNames) {
        expected.insert(Text(row.name));
        expected.insert(Text(row.name) + ".txt");
    }
    EXPECT_EQ(Listing(root), expected) << "no temporary file is left, no name is changed";

    for (const Name& row : kNames) {
        std::error_code error;
        EXPECT_TRUE(fs::remove(FilePath(root + "/" + Text(row.name) + ".txt"), error)) << row.why;
        EXPECT_EQ(fs::remove_all(FilePath(root + "/" + Text(row.name)), error), 2u) << row.why;
    }
    EXPECT_TRUE(Listing(root).empty());
}

// A fresh picture name is written in place; a name already taken is replaced whole, as a rename would, unless it
// holds the bytes already.
TEST(PlatformFiles, ANewFileIsWrittenInPlaceAndATakenNameIsReplaced) {
    testing_support::TempDir temp;
    for (const Name& row : kNames) {
        SCOPED_TRACE(row.why);
        const std::string file = temp.str() + "/" + Text(row.name) + ".tbi";
        std::string error;
        ASSERT_TRUE(WriteNewFile(file, "first", &error)) << error;
        ASSERT_TRUE(WriteNewFile(file, "second", &error)) << error;
        std::string bytes;
        ASSERT_TRUE(ReadWholeFile(file, bytes));
        EXPECT_EQ(bytes, "second");
        // A taken name that holds the bytes already is left alone: the same picture shown twice is written once.
        const auto old = fs::last_write_time(FilePath(file)) - std::chrono::hours(1);
        fs::last_write_time(FilePath(file), old);
        ASSERT_TRUE(WriteNewFile(file, "second", &error)) << error;
        EXPECT_EQ(fs::last_write_time(FilePath(file)), old);
        ASSERT_TRUE(WriteNewFile(file + ".empty", "", &error)) << error;
        EXPECT_TRUE(ReadWholeFile(file + ".empty", bytes));
        EXPECT_EQ(bytes, "");
    }
    EXPECT_EQ(Listing(temp.str()).size(), kNames.size() * 2) << "no temporary file is left";
    std::string error;
    EXPECT_FALSE(WriteNewFile(temp.str() + "/no such folder/a.tbi", "x", &error));
    EXPECT_NE(error.find("no such folder"), std::string::npos) << error;
}

TEST(PlatformFiles, AFileHoldsExactlyItsBytes) {
    testing_support::TempDir temp;
    const std::string file = temp.str() + "/" + Text(kNames[0].name) + ".jpg";
    const std::string big(40000, 'p');  // past one read of the comparison
    std::string changedAtEnd = big;
    changedAtEnd.back() = 'q';
    struct Case {
        const char* why;
        std::string onDisk;
        std::string asked;
        bool holds;
    };
    const std::vector<Case> cases = {
        {"the same bytes", "picture", "picture", true},
        {"both empty", "", "", true},
        {"the same many bytes", big, big, true},
        {"one byte differs at the end", big, changedAtEnd, false},
        {"same size, other bytes", "picture", "pictura", false},
        {"shorter on disk", "pict", "picture", false},
        {"longer on disk", "picture!", "picture", false},
        {"a zero byte", std::string("pi\0ture", 7), std::string("pi\0tura", 7), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_TRUE(WriteFileAtomically(file, c.onDisk));
        EXPECT_EQ(FileHolds(file, c.asked), c.holds);
    }
    EXPECT_FALSE(FileHolds(temp.str() + "/missing.jpg", ""));
    EXPECT_FALSE(FileHolds(temp.str(), "")) << "a folder holds no bytes";
}

TEST(PlatformFiles, AWorkbookByAChinesePath) {
    testing_support::TempDir temp;
    const std::string path = temp.str() + "/宝贝 列表.xlsx";
    EXPECT_EQ(WriteWorkbook(path, {{"春季新款", "59.00", "http://item/item.htm?id=1", "1"}}), "");
    EXPECT_TRUE(fs::is_regular_file(temp.path() / fs::path(u8"宝贝 列表.xlsx")));
    EXPECT_EQ(Listing(temp.str()), std::set<std::string>{"宝贝 列表.xlsx"});
}

// Text that cannot name a file names none: a one-line reason, nothing created, never another file.
TEST(PlatformFiles, APathThatCannotBeRepresentedFailsWithAReason) {
    struct Case {
        const char* why;
        std::string name;
        bool failsEverywhere;  // else only where paths are UTF-16 (Windows); elsewhere a name is bytes
    };
    const std::vector<Case> cases = {
        {"a zero byte", std::string("a\0b", 3), true},
        {"a byte that starts no UTF-8 character", "\xFF\xFE名", false},
        {"a cut UTF-8 sequence", "名\xE5\x90", false},
        {"an encoded surrogate", "\xED\xA0\x80x", false},
    };
#ifdef _WIN32
    constexpr bool kUtf16Paths = true;
#else
    constexpr bool kUtf16Paths = false;
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        testing_support::TempDir temp;
        const std::string path = temp.str() + "/" + c.name + ".txt";
        if (!c.failsEverywhere && !kUtf16Paths) {
            std::string error;
            EXPECT_TRUE(WriteFileAtomically(path, "x", &error)) << error;
            continue;
        }
        std::string reason;
        EXPECT_TRUE(FilePath(path, &reason).empty());
        EXPECT_FALSE(reason.empty());
        std::string error;
        EXPECT_FALSE(WriteFileAtomically(path, "x", &error));
        EXPECT_NE(error.find(reason), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        std::string bytes;
        EXPECT_FALSE(ReadWholeFile(path, bytes));
        reason.clear();
        EXPECT_EQ(OpenFile(path, "wb", &reason), nullptr);
        EXPECT_FALSE(reason.empty());
        EnsureFolder(temp.str() + "/" + c.name);
        EXPECT_NE(WriteWorkbook(temp.str() + "/" + c.name + ".xlsx", {}), "");
        EXPECT_TRUE(Listing(temp.str()).empty()) << "nothing was made under another name";
    }
}

}  // namespace
}  // namespace tallowin
