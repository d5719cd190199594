/*
 * Tests the INI layer and the options file built on it. IniDocument parses and edits INI text, and
 * WriteIniString/ReadIniString apply it to a file stored as GBK with CRLF line ends.
 * EnsureOptionsFile, LoadOptions and SaveOptions map the DL_PIC and SAVE keys to and from an
 * OptionSnapshot. LoadOptions starts from a snapshot of the current control states, so values
 * outside a key's allowed set can leave those states unchanged. SaveOptions writes keys in table
 * order and stops at the first control that fails its check, so later keys keep their earlier file
 * values.
 */
#include "settings/options_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "settings/ini_file.h"
#include "support.h"
#include "web/codepage.h"

namespace {

using namespace tallowin;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

// --- INI semantics ------------------------------------------------------------------------------

TEST(IniDocument, ReadsKeysIgnoringLetterCaseAndBlanks) {
    // Section and key names match in any letter case, and blanks around keys and values are
    // trimmed. Quotes around a value are removed, ";" lines are skipped, and bare LF line ends are
    // accepted. A key with an empty value still counts as present, so the given default is not
    // used for it.
    const IniDocument ini = IniDocument::Parse(
        "; comment\r\n[DL_PIC]\r\n Fall = 2 \r\nqcllr=\"http://a/\"\r\n"
        "empty=\r\n[save]\ntype=4\n[dl_pic]\nfall=9\n");
    EXPECT_EQ(ini.Get("dl_pic", "FALL"), "2");  // the first section of a name wins
    EXPECT_EQ(ini.Get("DL_PIC", "qcllr"), "http://a/");
    EXPECT_EQ(ini.Get("DL_PIC", "empty", "x"), "");
    EXPECT_TRUE(ini.Has("DL_PIC", "empty"));
    EXPECT_EQ(ini.Get("DL_PIC", "missing", "真"), "真");
    EXPECT_FALSE(ini.Has("DL_PIC", "missing"));
    EXPECT_EQ(ini.Get("SAVE", "type"), "4");
    EXPECT_EQ(ini.Get("nowhere", "type"), "");
}

// Set replaces an existing value in place, writing the key with the letter case passed to Set. A
// new key goes right after the section's last key, before any blank line. An unknown section is
// added at the end, with CRLF line ends throughout.
TEST(IniDocument, WritesInPlaceAppendsToSectionOrAddsSection) {
    struct Case {
        const char* name;
        const char* section;
        const char* key;
        const char* expected;
    };
    const char* original = "[A]\r\nx=1\r\ny=2\r\n\r\n[B]\r\nz=3\r\n";
    const std::vector<Case> cases = {
        {"replaced in place", "a", "X", "[A]\r\nX=new\r\ny=2\r\n\r\n[B]\r\nz=3\r\n"},
        {"appended after the section's last key", "A", "w", "[A]\r\nx=1\r\ny=2\r\nw=new\r\n\r\n[B]\r\nz=3\r\n"},
        {"appended to the last section", "B", "w", "[A]\r\nx=1\r\ny=2\r\n\r\n[B]\r\nz=3\r\nw=new\r\n"},
        {"new section at the end", "C", "w", "[A]\r\nx=1\r\ny=2\r\n\r\n[B]\r\nz=3\r\n[C]\r\nw=new\r\n"},
    };
    for (const Case& c : cases) {
        IniDocument ini = IniDocument::Parse(original);
        ini.Set(c.section, c.key, "new");
        EXPECT_EQ(ini.Text(), c.expected) << c.name;
    }
}

// A second write of download replaces its line in place, so download stays before qcllr. The file
// holds GBK bytes and reads convert them back, so Chinese values round-trip. A missing file gives
// the default.
TEST(IniFile, WritesGbkWithCrLfAndReadsChineseBack) {
    TempDir dir;
    const std::string path = (dir.path() / "test.ini").string();
    ASSERT_TRUE(WriteIniString(path, "DL_PIC", "download", "真"));
    ASSERT_TRUE(WriteIniString(path, "DL_PIC", "qcllr", "http://例子.cn/店铺"));
    ASSERT_TRUE(WriteIniString(path, "DL_PIC", "download", "假"));
    EXPECT_EQ(ReadFileBytes(path), Utf8ToGbk("[DL_PIC]\r\ndownload=假\r\nqcllr=http://例子.cn/店铺\r\n"));
    EXPECT_EQ(ReadIniString(path, "dl_pic", "QCLLR"), "http://例子.cn/店铺");
    EXPECT_EQ(ReadIniString(path, "DL_PIC", "download"), "假");
    EXPECT_EQ(ReadIniString((dir.path() / "missing.ini").string(), "DL_PIC", "download", "真"), "真");
}

// A write into a missing folder fails with an error naming the file. With a folder at the file's
// path, the write fails and the directory afterwards holds only that folder, so no temporary file
// is left behind.
TEST(IniFile, ReportsAWriteThatCannotHappenAndLeavesNoTemporaryFile) {
    TempDir dir;
    std::string error;
    EXPECT_FALSE(WriteIniString((dir.path() / "no-folder" / "x.ini").string(), "A", "k", "v", &error));
    EXPECT_NE(error.find("x.ini"), std::string::npos);
    // A folder standing where the file should be: neither read nor replaced.
    std::filesystem::create_directory(dir.path() / "busy.ini");
    EXPECT_FALSE(WriteIniString((dir.path() / "busy.ini").string(), "A", "k", "v", &error));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// --- Default file and loading --------------------------------------------------------------------

TEST(OptionsFile, StartUpWritesTheDefaultTextOnlyWhenTheFileIsMissing) {
    // The default text is written only when the file is absent. A second call leaves an existing
    // file's bytes untouched.
    TempDir dir;
    ASSERT_TRUE(EnsureOptionsFile(dir.str()));
    const std::string path = OptionsFilePath(dir.str());
    EXPECT_EQ(ReadFileBytes(path),
              Utf8ToGbk("[DL_PIC]\r\ndownload=真\r\nfall=3\r\nqcl=1\r\nqcllr=\r\nzly=2\r\nxsby=2\r\n"
                        "bmby=2\r\nqccx=2\r\nzdyzbb=2\r\nsssx=2\r\n[SAVE]\r\ntype=5\r\n"));
    ASSERT_TRUE(WriteFileBytes(path, "[SAVE]\r\ntype=4\r\n"));
    ASSERT_TRUE(EnsureOptionsFile(dir.str()));
    EXPECT_EQ(ReadFileBytes(path), "[SAVE]\r\ntype=4\r\n");
}

// Values in the fresh default file replace the starting states: qcl 3 becomes 1, mode 0 becomes 3
// with fall 3's text, and boxes stored as 2 load unchecked. A missing file instead gives qcl 2 and
// an empty replacement address.
TEST(OptionsFile, FreshDefaultFileKeepsHyperlinksWhileAMissingFileRemovesThem) {
    TempDir dir;
    ASSERT_TRUE(EnsureOptionsFile(dir.str()));
    OptionSnapshot start;
    start.qcl = 3;
    start.pictureFailMode = 0;
    const OptionSnapshot fresh = LoadOptions(OptionsFilePath(dir.str()), start);
    EXPECT_EQ(fresh.qcl, 1);
    EXPECT_TRUE(fresh.download);
    EXPECT_EQ(fresh.downloadDescPictures, 1);
    EXPECT_EQ(fresh.fall, 3);
    EXPECT_EQ(fresh.fallText, "重新下载 仍失败删除");
    EXPECT_EQ(fresh.pictureFailMode, 3);
    EXPECT_FALSE(fresh.zly || fresh.xsby || fresh.bmby || fresh.qccx || fresh.zdyzbb || fresh.sssx || fresh.zhj ||
                 fresh.sjmx || fresh.tgycj);
    EXPECT_EQ(fresh.packageLayout, 5);

    const OptionSnapshot missing = LoadOptions((dir.path() / "nothing" / "options.ini").string(), start);
    EXPECT_EQ(missing.qcl, 2);
    EXPECT_TRUE(missing.download);
    EXPECT_EQ(missing.fall, 3);
    EXPECT_EQ(missing.qcllr, "");
    EXPECT_EQ(missing.type, 5);
}

// check is a captureless lambda converted to a function pointer, which keeps each row's
// expectations next to its line.
struct LoadCase {
    const char* line;  // one line of section DL_PIC (or SAVE for type)
    void (*check)(const OptionSnapshot&);
};

// Every row starts from the same before-state. Only the true text loads download as checked, and
// unchecked also sets downloadDescPictures to 0. fall 1–3 set value, text and mode, and an empty
// fall reads as 3. qcl outside 1–3 keeps the before value 1, while an empty qcl reads as 2. zly
// and xsby load checked for 1 and even "x"; zhj, sjmx and tgycj are checked only for 1. type 4
// sets type and packageLayout, while 6 becomes 5.
TEST(OptionsFile, LoadsEachKeyByItsRule) {
    const std::vector<LoadCase> cases = {
        {"download=假",
         [](const OptionSnapshot& o) {
             EXPECT_FALSE(o.download);
             EXPECT_EQ(o.downloadDescPictures, 0);
         }},
        {"download=1", [](const OptionSnapshot& o) { EXPECT_FALSE(o.download); }},
        {"fall=1",
         [](const OptionSnapshot& o) {
             EXPECT_EQ(o.fallText, "保持不变");
             EXPECT_EQ(o.pictureFailMode, 1);
         }},
        {"fall=2",
         [](const OptionSnapshot& o) {
             EXPECT_EQ(o.fall, 2);
             EXPECT_EQ(o.pictureFailMode, 2);
         }},
        {"fall=",
         [](const OptionSnapshot& o) {
             EXPECT_EQ(o.fall, 3);
             EXPECT_EQ(o.pictureFailMode, 3);
         }},
        // edited by hand: the combo box keeps its state and the memory value stays 0
        {"fall=9",
         [](const OptionSnapshot& o) {
             EXPECT_EQ(o.fall, 1);
             EXPECT_EQ(o.fallText, "保持不变");
             EXPECT_EQ(o.pictureFailMode, 0);
         }},
        {"qcl=3", [](const OptionSnapshot& o) { EXPECT_EQ(o.qcl, 3); }},
        {"qcl=", [](const OptionSnapshot& o) { EXPECT_EQ(o.qcl, 2); }},
        {"qcl=7", [](const OptionSnapshot& o) { EXPECT_EQ(o.qcl, 1); }},
        {"qcllr=http://x/y", [](const OptionSnapshot& o) { EXPECT_EQ(o.qcllr, "http://x/y"); }},
        {"zly=1", [](const OptionSnapshot& o) { EXPECT_TRUE(o.zly); }},
        {"xsby=x", [](const OptionSnapshot& o) { EXPECT_TRUE(o.xsby); }},
        {"sjmx=2", [](const OptionSnapshot& o) { EXPECT_FALSE(o.sjmx); }},
        {"zhj=", [](const OptionSnapshot& o) { EXPECT_FALSE(o.zhj); }},
        {"tgycj=1", [](const OptionSnapshot& o) { EXPECT_TRUE(o.tgycj); }},
        {"tgycj=2", [](const OptionSnapshot& o) { EXPECT_FALSE(o.tgycj); }},
        {"[SAVE]\r\ntype=4",
         [](const OptionSnapshot& o) {
             EXPECT_EQ(o.type, 4);
             EXPECT_EQ(o.packageLayout, 4);
         }},
        {"[SAVE]\r\ntype=6",
         [](const OptionSnapshot& o) {
             EXPECT_EQ(o.type, 5);
             EXPECT_EQ(o.packageLayout, 5);
         }},
    };
    TempDir dir;
    const std::string path = (dir.path() / "options.ini").string();
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.line);
        // Each row rewrites the whole file, so nothing from earlier rows carries over.
        ASSERT_TRUE(WriteFileBytes(path, Utf8ToGbk(std::string("[DL_PIC]\r\n") + c.line + "\r\n")));
        OptionSnapshot before;
        before.fall = 1;
        before.fallText = "保持不变";
        before.pictureFailMode = 0;
        before.qcl = 1;
        before.sjmx = true;
        before.zhj = true;
        before.type = 4;
        c.check(LoadOptions(path, before));
    }
}

// --- Saving -------------------------------------------------------------------------------------

class OptionsSave : public ::testing::Test {
protected:
    // Every save test starts from the freshly written default file.
    void SetUp() override { ASSERT_TRUE(EnsureOptionsFile(dir_.str())); }
    std::string Path() const { return OptionsFilePath(dir_.str()); }
    std::string Text() const { return GbkToUtf8(ReadFileBytes(Path())); }
    TempDir dir_;
};

// Checked boxes are written as 1 and unchecked ones as 2, and fallText is turned into its fall
// number, 2 here. zhj, sjmx and tgycj, absent from the default file, are appended after sssx.
// Reloading the file gives the same control states back.
TEST_F(OptionsSave, WritesEveryKeyInOrderAndSaysSaved) {
    OptionSnapshot controls;
    controls.download = false;
    controls.fallText = "删除图片";
    controls.qcl = 3;
    controls.qcllr = "http://我的店铺/";
    controls.zly = true;
    controls.sjmx = true;
    controls.tgycj = true;
    controls.type = 4;
    const SaveOutcome outcome = SaveOptions(Path(), controls);
    EXPECT_TRUE(outcome.saved);
    EXPECT_EQ(outcome.message, "已经保存！");
    EXPECT_EQ(outcome.title, "提示");
    EXPECT_EQ(outcome.options.downloadDescPictures, 0);
    EXPECT_EQ(outcome.options.pictureFailMode, 2);
    EXPECT_EQ(outcome.options.packageLayout, 4);
    EXPECT_EQ(Text(),
              "[DL_PIC]\r\ndownload=假\r\nfall=2\r\nqcl=3\r\nqcllr=http://我的店铺/\r\nzly=1\r\nxsby=2\r\nbmby=2\r\n"
              "qccx=2\r\nzdyzbb=2\r\nsssx=2\r\nzhj=2\r\nsjmx=1\r\ntgycj=1\r\n[SAVE]\r\ntype=4\r\n");

    const OptionSnapshot reloaded = LoadOptions(Path(), OptionSnapshot{});
    EXPECT_FALSE(reloaded.download);
    EXPECT_EQ(reloaded.fallText, "删除图片");
    EXPECT_EQ(reloaded.qcl, 3);
    EXPECT_EQ(reloaded.qcllr, "http://我的店铺/");
    EXPECT_TRUE(reloaded.zly && reloaded.sjmx && reloaded.tgycj);
    EXPECT_EQ(reloaded.packageLayout, 4);
}

// A stored 2 for sjmx overrides the checked state it had at restart, so an unchecked box stays
// unchecked.
TEST_F(OptionsSave, UncheckedBoxSurvivesARestart) {
    OptionSnapshot controls;
    controls.sjmx = false;
    controls.zhj = true;
    ASSERT_TRUE(SaveOptions(Path(), controls).saved);
    OptionSnapshot afterRestart;
    afterRestart.sjmx = true;
    const OptionSnapshot loaded = LoadOptions(Path(), afterRestart);
    EXPECT_FALSE(loaded.sjmx);
    EXPECT_TRUE(loaded.zhj);
}

// An empty fall text stops the save right after download. Only download is written and
// downloadDescPictures set, every later key keeps its default value, and the outcome has no title.
TEST_F(OptionsSave, EmptyComboBoxStopsAfterDownload) {
    OptionSnapshot controls;
    controls.download = false;
    controls.fallText = "";
    const SaveOutcome outcome = SaveOptions(Path(), controls);
    EXPECT_FALSE(outcome.saved);
    EXPECT_EQ(outcome.message, "请设置图片下载失败处理方式");
    EXPECT_EQ(outcome.title, "");
    EXPECT_EQ(outcome.options.downloadDescPictures, 0);
    EXPECT_EQ(Text(),
              "[DL_PIC]\r\ndownload=假\r\nfall=3\r\nqcl=1\r\nqcllr=\r\nzly=2\r\nxsby=2\r\nbmby=2\r\nqccx=2\r\n"
              "zdyzbb=2\r\nsssx=2\r\n[SAVE]\r\ntype=5\r\n");
}

// Text matching none of the fall choices is not an error. fall keeps its stored 3, the mode stays
// 0, and later keys such as sssx are still saved.
TEST_F(OptionsSave, TypedComboTextWritesNoFallButSavesTheRest) {
    OptionSnapshot controls;
    controls.fallText = "随便写的";
    controls.pictureFailMode = 0;
    controls.sssx = true;
    const SaveOutcome outcome = SaveOptions(Path(), controls);
    EXPECT_TRUE(outcome.saved);
    EXPECT_EQ(outcome.options.pictureFailMode, 0);
    EXPECT_NE(Text().find("fall=3\r\n"), std::string::npos);
    EXPECT_NE(Text().find("sssx=1\r\n"), std::string::npos);
}

// With qcl 3, an empty replacement address stops the save right after qcl. download, fall and qcl
// are written, but qcllr and every later key, type included, keep their old values, and
// packageLayout stays 5.
TEST_F(OptionsSave, EmptyReplacementStopsAfterQclLeavingLaterKeysUnwritten) {
    OptionSnapshot controls;
    controls.download = false;
    controls.fallText = "保持不变";
    controls.qcl = 3;
    controls.qcllr = "";
    controls.zly = true;
    controls.zhj = true;
    controls.type = 4;
    const SaveOutcome outcome = SaveOptions(Path(), controls);
    EXPECT_FALSE(outcome.saved);
    EXPECT_EQ(outcome.message, "请填写待替换链接！");
    EXPECT_EQ(outcome.options.pictureFailMode, 1);
    EXPECT_EQ(outcome.options.packageLayout, 5);
    EXPECT_EQ(Text(),
              "[DL_PIC]\r\ndownload=假\r\nfall=1\r\nqcl=3\r\nqcllr=\r\nzly=2\r\nxsby=2\r\nbmby=2\r\nqccx=2\r\n"
              "zdyzbb=2\r\nsssx=2\r\n[SAVE]\r\ntype=5\r\n");
}

// qcllr is written only when qcl is 3, so with qcl 2 the earlier stored address stays.
TEST_F(OptionsSave, KeepingOrRemovingHyperlinksLeavesTheReplacementAsItWas) {
    ASSERT_TRUE(WriteIniString(Path(), "DL_PIC", "qcllr", "http://old/"));
    OptionSnapshot controls;
    controls.qcl = 2;
    controls.qcllr = "http://new/";
    ASSERT_TRUE(SaveOptions(Path(), controls).saved);
    EXPECT_EQ(ReadIniString(Path(), "DL_PIC", "qcllr"), "http://old/");
    EXPECT_EQ(ReadIniString(Path(), "DL_PIC", "qcl"), "2");
}

// With the options folder removed the write fails. The outcome keeps the title but gives a message
// naming options.ini, and no file is created.
TEST_F(OptionsSave, UnwritableFileIsReportedNotSaved) {
    std::filesystem::remove_all(OptionsFolderPath(dir_.str()));
    const SaveOutcome outcome = SaveOptions(Path(), OptionSnapshot{});
    EXPECT_FALSE(outcome.saved);
    EXPECT_EQ(outcome.title, "提示");
    EXPECT_NE(outcome.message, "已经保存！");
    EXPECT_NE(outcome.message.find("options.ini"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(Path()));
}

// Keys run in the order load and save walk them, with type last. Empty fall text maps to 0 and 0
// maps back to empty text.
TEST(OptionKeysTable, ListsEveryKeyOnceInLoadAndSaveOrder) {
    std::vector<std::string> keys;
    for (const OptionKey& key : OptionKeys())
        keys.emplace_back(key.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"download", "fall", "qcl", "qcllr", "zly", "xsby", "bmby", "qccx",
                                              "zdyzbb", "sssx", "zhj", "sjmx", "tgycj", "type"}));
    EXPECT_EQ(FallValueForText("重新下载 仍失败删除"), 3);
    EXPECT_EQ(FallValueForText(""), 0);
    EXPECT_EQ(FallTextForValue(0), "");
}

}  // namespace
