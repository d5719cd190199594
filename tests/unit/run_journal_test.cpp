// The run journal: what is written is read back exactly, a torn or damaged last entry is dropped and said, a row
// is kept once, registrations follow the file, and a recovered run becomes a package.

#include "run/run_journal.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "collector/picture_failures.h"
#include "file_write.h"
#include "package/record_layout.h"
#include "platform.h"
#include "run/run_finish.h"
#include "strict_csv.h"
#include "support.h"
#include "web/codepage.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using tallowin::JournalEntry;
using tallowin::RecoveredRun;
using tallowin::RunJournal;

// Builds a journal for a package "pack" under a temporary home: four item rows and one assembled
// record per row at layout 5. That layout matches the one Create passes.
struct JournalFixture {
    JournalFixture() {
        fs::create_directories(home.path() / "out");
        package.csvPath = (home.path() / "out" / "pack.csv").string();
        package.outputFolder = (home.path() / "out").string() + "/";
        package.packageName = "pack";
        // The journal's location is derived from the package's CSV path.
        journal = tallowin::JournalPathFor(package.csvPath);
        // Titles a list file could not hold exactly: "||" inside, and a character GBK lacks.
        rows = {{"普通标题", "9.90", "http://x/1", "600000000001"},
                {"标题||带分隔", "", "http://x/2", "600000000002"},
                {"表情😀标题", "", "http://x/3", "600000000003"},
                {"第四个", "", "http://x/4", "600000000004"}};
        for (const tallowin::ItemRow& row : rows) {
            tallowin::ItemData item;
            // Records carry quotes, a comma and a "\r\n" inside the description, so the journal
            // must keep them byte for byte.
            item.title = row.title + " 的宝贝, 带\"引号\"";
            item.num_id = row.id;
            item.description = "<p>描述\r\n第二行</p>";
            records.push_back(tallowin::AssembleRecord(item, 5, "detail.tmall.com"));
        }
    }
    // Creating with an existing journal path fails; the error text is shown if that happens.
    bool Create(RunJournal& writer) {
        std::string error;
        const bool created = writer.Create(journal, package, 5, rows, home.str(), &error);
        EXPECT_TRUE(created) << error;
        return created;
    }
    // Appends the fixture's record for `row` under that row's item number. `row` must be 0 to 3.
    bool Append(RunJournal& writer, int row) {
        return writer.Append(row, rows[static_cast<std::size_t>(row)].id, records[static_cast<std::size_t>(row)]);
    }
    // Reads the journal back and fails the test if the whole file is refused. A damaged last entry
    // still counts as a successful read.
    RecoveredRun Read() {
        RecoveredRun run;
        std::string error;
        EXPECT_TRUE(tallowin::ReadJournal(journal, run, &error)) << error;
        return run;
    }
    // Row numbers of the recovered entries in journal order, not sorted.
    std::vector<int> Rows(const RecoveredRun& run) {
        std::vector<int> found;
        for (const JournalEntry& entry : run.entries)
            found.push_back(entry.row);
        return found;
    }

    testing_support::TempRunDir home;
    tallowin::PackagePath package;
    std::string journal;
    std::vector<tallowin::ItemRow> rows;
    std::vector<std::string> records;
};

// The block scope ends the writer without Remove, leaving the journal as an unfinished run on
// disk.
TEST(RunJournal, ReadsBackWhatWasWrittenAndKeepsARowOnce) {
    JournalFixture f;
    {
        RunJournal writer;
        ASSERT_TRUE(f.Create(writer));
        // A journal its run still writes is no unfinished run.
        EXPECT_TRUE(tallowin::JournalInUse(f.journal));
        EXPECT_TRUE(tallowin::UnfinishedJournals(f.home.str()).empty());
        EXPECT_TRUE(f.Append(writer, 2));
        EXPECT_TRUE(f.Append(writer, 0));
        // Returns true yet adds nothing, as the expected rows {2, 0} show later.
        EXPECT_TRUE(f.Append(writer, 2));  // a row appended twice keeps its first record
    }
    // Closed, not removed: the run did not end.
    EXPECT_TRUE(fs::exists(f.journal));
    EXPECT_FALSE(tallowin::JournalInUse(f.journal));
    EXPECT_EQ(tallowin::UnfinishedJournals(f.home.str()), std::vector<std::string>{f.journal});

    const RecoveredRun run = f.Read();
    EXPECT_EQ(run.journalPath, f.journal);
    EXPECT_EQ(run.path.csvPath, f.package.csvPath);
    EXPECT_EQ(run.path.outputFolder, f.package.outputFolder);
    EXPECT_EQ(run.path.packageName, f.package.packageName);
    EXPECT_EQ(run.packageLayout, 5);
    ASSERT_EQ(run.rows.size(), f.rows.size());
    for (std::size_t i = 0; i < f.rows.size(); ++i) {
        EXPECT_EQ(run.rows[i].title, f.rows[i].title);
        EXPECT_EQ(run.rows[i].price, f.rows[i].price);
        EXPECT_EQ(run.rows[i].address, f.rows[i].address);
        EXPECT_EQ(run.rows[i].id, f.rows[i].id);
    }
    EXPECT_EQ(f.Rows(run), (std::vector<int>{2, 0}));
    EXPECT_EQ(run.entries[0].record, f.records[2]);
    EXPECT_EQ(run.entries[0].itemNumber, f.rows[2].id);
    EXPECT_FALSE(run.damagedTail);
    EXPECT_EQ(run.damage, "");

    RunJournal again;
    std::string error;
    // Create must refuse an existing journal and say it already exists. The earlier journal must
    // read back exactly as before.
    EXPECT_FALSE(again.Create(f.journal, f.package, 5, f.rows, f.home.str(), &error)) << "never over a journal";
    EXPECT_NE(error.find("已经存在"), std::string::npos) << error;
    EXPECT_EQ(f.Rows(f.Read()), (std::vector<int>{2, 0})) << "the old journal is untouched";
}

// Kinds of damage done to the journal: None leaves it alone, Cut truncates, Flip changes one byte,
// Append adds a half entry.
enum class Damage { None, Cut, Flip, Append };

struct TornCase {
    const char* name;
    Damage damage;
    // Where, counted from the end of the third entry (negative) or of the second (positive, with `fromSecond`).
    long offset;
    bool fromSecond;
    std::vector<int> kept;
    bool damaged;
};

void PrintTo(const TornCase& c, std::ostream* out) {
    *out << c.name;
}

class TornJournal : public testing::TestWithParam<TornCase> {};

// After the damage, reading keeps the intact entries and reports damage only when something was
// dropped. Continue then appends row 2 right after the last intact entry, with no damage left.
TEST_P(TornJournal, DropsTheDamagedEntryReportsItAndGoesOnAfterIt) {
    const TornCase& c = GetParam();
    JournalFixture f;
    std::uintmax_t afterSecond = 0;
    std::uintmax_t afterThird = 0;
    {
        RunJournal writer;
        ASSERT_TRUE(f.Create(writer));
        ASSERT_TRUE(f.Append(writer, 1));
        ASSERT_TRUE(f.Append(writer, 3));
        // File sizes after the second and third entries mark where each entry ends, and the damage
        // offsets are counted from these points.
        afterSecond = fs::file_size(f.journal);
        ASSERT_TRUE(f.Append(writer, 0));
        afterThird = fs::file_size(f.journal);
    }
    const std::uintmax_t at =
        static_cast<std::uintmax_t>(static_cast<long>(c.fromSecond ? afterSecond : afterThird) + c.offset);
    switch (c.damage) {
        case Damage::None:
            break;
        case Damage::Cut:
            fs::resize_file(f.journal, at);
            break;
        case Damage::Flip: {
            std::string bytes = testing_support::ReadFileBytes(f.journal);
            // XOR with 0x20 flips one bit, so the checksum of the entry holding that byte no
            // longer matches.
            bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
            ASSERT_TRUE(testing_support::WriteFileBytes(f.journal, bytes));
            break;
        }
        case Damage::Append: {
            std::ofstream out(f.journal, std::ios::binary | std::ios::app);
            // A frame head claiming 4096 bytes of payload followed by far fewer. The three whole
            // entries before it must survive.
            out << "J 4096 0badf00d\n<record";
            break;
        }
    }

    RecoveredRun run = f.Read();
    EXPECT_EQ(f.Rows(run), c.kept);
    EXPECT_EQ(run.damagedTail, c.damaged);
    EXPECT_EQ(run.damage.find("不完整的记录") != std::string::npos, c.damaged) << run.damage;

    // Resuming cuts the damage off and appends after the last intact entry.
    {
        RunJournal writer;
        std::string error;
        ASSERT_TRUE(writer.Continue(run, f.home.str(), &error)) << error;
        ASSERT_TRUE(f.Append(writer, 2));
    }
    run = f.Read();
    std::vector<int> expected = c.kept;
    expected.push_back(2);
    EXPECT_EQ(f.Rows(run), expected);
    EXPECT_FALSE(run.damagedTail) << run.damage;
}

// Example: "CutInTheLastFrameHead" cuts 4 bytes past the end of the second entry, inside the third
// entry's frame head. Only rows 1 and 3 remain, and damage is reported. "CutAtAnEntryEnd" cuts
// exactly there, which is no damage.
INSTANTIATE_TEST_SUITE_P(RunJournal, TornJournal,
                         testing::Values(TornCase{"Whole", Damage::None, 0, false, {1, 3, 0}, false},
                                         TornCase{"CutAtAnEntryEnd", Damage::Cut, 0, true, {1, 3}, false},
                                         TornCase{"CutInTheLastRecord", Damage::Cut, -40, false, {1, 3}, true},
                                         TornCase{"CutInTheLastFrameHead", Damage::Cut, 4, true, {1, 3}, true},
                                         TornCase{"LastLineBreakMissing", Damage::Cut, -1, false, {1, 3}, true},
                                         TornCase{"ByteChangedInTheLastRecord", Damage::Flip, -30, false, {1, 3}, true},
                                         TornCase{
                                             "HalfAnEntryAfterTheLast", Damage::Append, 0, false, {1, 3, 0}, true}),
                         [](const testing::TestParamInfo<TornCase>& info) { return std::string(info.param.name); });

// Refused cases: an empty file, a CSV line, a header cut 5 bytes short (the file holds only its
// header), and one byte inside the header frame replaced. Each must fail with an error text.
TEST(RunJournal, RefusesAFileThatIsNoJournalOrHasADamagedHeader) {
    JournalFixture f;
    {
        RunJournal writer;
        ASSERT_TRUE(f.Create(writer));
    }
    const std::string whole = testing_support::ReadFileBytes(f.journal);
    const std::string cases[] = {"", "a,b,c\r\n", whole.substr(0, whole.size() - 5),
                                 whole.substr(0, 30) + "X" + whole.substr(31)};
    for (const std::string& bytes : cases) {
        ASSERT_TRUE(testing_support::WriteFileBytes(f.journal, bytes));
        RecoveredRun run;
        std::string error;
        EXPECT_FALSE(tallowin::ReadJournal(f.journal, run, &error)) << bytes.size();
        EXPECT_FALSE(error.empty());
    }
    RecoveredRun run;
    // A missing file is refused too, and the error pointer may be null.
    EXPECT_FALSE(tallowin::ReadJournal((f.home.path() / "none.journal").string(), run, nullptr));
}

// Length-prefixed field in bytes: "header" becomes "6:header", and a Chinese character adds 3 to
// the count.
std::string HeaderField(const std::string& value) {
    return std::to_string(value.size()) + ":" + value;
}

// The journal's bytes with its header frame replaced by one holding `header` (a payload).
std::string WithJournalHeader(const std::string& journal, const std::string& header) {
    // Frames are "J <length> <crc32 in 8 hex digits>\n<payload>\n". Skipping the magic and "J "
    // gives the header's length. The rest starts after the old payload and its newline, and it
    // follows the rebuilt header frame unchanged.
    const std::string magic = "TALLOWIN-JOURNAL 1\n";
    const std::size_t lineEnd = journal.find('\n', magic.size());
    const std::size_t length = std::stoul(journal.substr(magic.size() + 2));
    char head[48];
    std::snprintf(head, sizeof head, "J %zu %08lx\n", header.size(),
                  crc32(0L, reinterpret_cast<const Bytef*>(header.data()), static_cast<uInt>(header.size())));
    return magic + head + header + "\n" + journal.substr(lineEnd + 1 + length + 1);
}

// A header written without kind fields must be read as a copy run with no recheck source.
TEST(RunJournal, KeepsTheRunKindAndReadsAJournalWithoutOneAsACopyRun) {
    struct Case {
        const char* name;
        bool written;  // by Create with `origin`; false: a header as written before runs had kinds
        tallowin::JournalOrigin origin;
        tallowin::JournalKind kind;
        std::string source;
    };
    const Case cases[] = {
        {"copy", true, {}, tallowin::JournalKind::Copy, ""},
        {"recheck",
         true,
         {tallowin::JournalKind::Recheck, "/p/原来.csv"},
         tallowin::JournalKind::Recheck,
         "/p/原来.csv"},
        {"library recheck", true, {tallowin::JournalKind::Recheck, ""}, tallowin::JournalKind::Recheck, ""},
        {"old format", false, {}, tallowin::JournalKind::Copy, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JournalFixture f;
        {
            RunJournal writer;
            std::string error;
            ASSERT_TRUE(writer.Create(f.journal, f.package, 5, f.rows, f.home.str(), &error, c.origin)) << error;
            EXPECT_TRUE(f.Append(writer, 1));
        }
        // Rebuilds the header with only the fields a kind-less header has: the tag, the package
        // path parts, the layout, the row count and four fields per row.
        if (!c.written) {
            std::string header = HeaderField("header") + HeaderField(f.package.csvPath) +
                                 HeaderField(f.package.outputFolder) + HeaderField(f.package.packageName) +
                                 HeaderField("5") + HeaderField(std::to_string(f.rows.size()));
            for (const tallowin::ItemRow& row : f.rows)
                header +=
                    HeaderField(row.title) + HeaderField(row.price) + HeaderField(row.address) + HeaderField(row.id);
            ASSERT_TRUE(testing_support::WriteFileBytes(
                f.journal, WithJournalHeader(testing_support::ReadFileBytes(f.journal), header)));
        }
        const RecoveredRun run = f.Read();
        EXPECT_EQ(run.origin.kind, c.kind);
        EXPECT_EQ(run.origin.recheckSource, c.source);
        EXPECT_EQ(run.rows.size(), f.rows.size());
        EXPECT_EQ(f.Rows(run), std::vector<int>{1});
        EXPECT_FALSE(run.damagedTail);

        // A kind this program does not know is no run it can recover.
        std::string header = HeaderField("header") + HeaderField(f.package.csvPath) +
                             HeaderField(f.package.outputFolder) + HeaderField(f.package.packageName) +
                             HeaderField("5") + HeaderField("0") + HeaderField("move") + HeaderField("");
        ASSERT_TRUE(testing_support::WriteFileBytes(
            f.journal, WithJournalHeader(testing_support::ReadFileBytes(f.journal), header)));
        RecoveredRun unknown;
        EXPECT_FALSE(tallowin::ReadJournal(f.journal, unknown, nullptr));
    }
}

// Each Create registers its journal under the home's options/journals folder. UnfinishedJournals
// lists registered journals whose file still exists and drops registrations of files that are
// gone.
TEST(RunJournal, RegistrationsFollowTheFiles) {
    JournalFixture f;
    RunJournal first;
    ASSERT_TRUE(f.Create(first));
    RunJournal second;
    const std::string other = (f.home.path() / "out" / "other.csv.journal").string();
    std::string error;
    ASSERT_TRUE(second.Create(other, f.package, 4, f.rows, f.home.str(), &error)) << error;
    first.Close();
    second.Close();
    EXPECT_EQ(tallowin::UnfinishedJournals(f.home.str()), (std::vector<std::string>{other, f.journal}));

    // Removed by hand: its registration goes at the next look.
    fs::remove(other);
    EXPECT_EQ(tallowin::UnfinishedJournals(f.home.str()), std::vector<std::string>{f.journal});
    std::size_t registrations = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(f.home.path() / "options" / "journals"))
        ++registrations;
    EXPECT_EQ(registrations, 1u);

    // Remove on a live writer deletes both the file and its registration. DiscardJournal does the
    // same for a closed one.
    first.Remove();
    EXPECT_FALSE(fs::exists(f.journal));
    EXPECT_TRUE(tallowin::UnfinishedJournals(f.home.str()).empty());

    RunJournal third;
    ASSERT_TRUE(f.Create(third));
    third.Close();
    tallowin::DiscardJournal(f.journal);
    EXPECT_FALSE(fs::exists(f.journal));
    EXPECT_TRUE(tallowin::UnfinishedJournals(f.home.str()).empty());
}

// Rows 3, 1 and 0 were appended. Cutting 7 bytes tears row 0, so only rows 1 and 3 go into the
// package. writtenRows is in row order, not append order.
TEST(RunJournal, RecoveredRunBecomesAPackageOfItsIntactRecordsAndTheJournalGoes) {
    JournalFixture f;
    {
        RunJournal writer;
        ASSERT_TRUE(f.Create(writer));
        ASSERT_TRUE(f.Append(writer, 3));
        ASSERT_TRUE(f.Append(writer, 1));
        ASSERT_TRUE(f.Append(writer, 0));
    }
    fs::resize_file(f.journal, fs::file_size(f.journal) - 7);  // the write of row 0 was cut short
    const RecoveredRun run = f.Read();
    ASSERT_TRUE(run.damagedTail);

    std::vector<std::string> lines;
    const tallowin::RunReport report = tallowin::WriteRecoveredPackage(
        run, tallowin::OptionSnapshot{}, [&lines](const std::string& line) { lines.push_back(line); });
    ASSERT_TRUE(report.packageWritten) << report.error;
    EXPECT_EQ(report.writtenRows, (std::vector<int>{1, 3}));
    EXPECT_EQ(report.recordCount, 2);
    EXPECT_EQ(report.failedCount, 2);
    ASSERT_EQ(report.outcomes.size(), 4u);
    // Outcomes are indexed by row. Rows 0 and 2 have no intact entry and count as Stopped, which
    // makes failedCount 2.
    const tallowin::ItemReason expected[] = {tallowin::ItemReason::Stopped, tallowin::ItemReason::Written,
                                             tallowin::ItemReason::Stopped, tallowin::ItemReason::Written};
    for (std::size_t row = 0; row < 4; ++row) {
        EXPECT_EQ(report.outcomes[row].reason, expected[row]) << row;
        EXPECT_EQ(report.outcomes[row].itemNumber, f.rows[row].id);
    }
    std::string log;
    for (const std::string& line : lines)
        log += line;
    EXPECT_NE(log.find("不完整的记录"), std::string::npos) << log;
    EXPECT_NE(log.find(" 文件写成功！"), std::string::npos) << log;
    // One character GBK lacks sits in the title of row 2, which is not in the package: no check line.
    EXPECT_EQ(log.find("数据包检查"), std::string::npos) << log;

    const strict_csv::Table table =
        strict_csv::Parse(tallowin::GbkToUtf8(testing_support::ReadFileBytes(f.package.csvPath)));
    ASSERT_TRUE(table.error.empty()) << table.error;
    // Three lines come ahead of the records, then one line each for rows 1 and 3.
    ASSERT_EQ(table.lines.size(), 3u + 2u);
    EXPECT_EQ(table.lines[3][36], f.rows[1].id);
    EXPECT_EQ(table.lines[4][36], f.rows[3].id);
    // After a successful recovery, the journal and its registration are gone.
    EXPECT_FALSE(fs::exists(f.journal));
    EXPECT_TRUE(tallowin::UnfinishedJournals(f.home.str()).empty());
}

TEST(RunJournal, AFailedRecoveryKeepsTheJournal) {
    JournalFixture f;
    {
        RunJournal writer;
        ASSERT_TRUE(f.Create(writer));
        ASSERT_TRUE(f.Append(writer, 2));
    }
    // A folder at the CSV path makes writing the package fail.
    fs::create_directory(f.package.csvPath);  // a folder stands where the package must go
    const RecoveredRun run = f.Read();
    std::string log;
    const tallowin::RunReport report = tallowin::WriteRecoveredPackage(
        run, tallowin::OptionSnapshot{}, [&log](const std::string& line) { log += line; });
    EXPECT_FALSE(report.packageWritten);
    EXPECT_FALSE(report.error.empty());
    EXPECT_TRUE(report.writtenRows.empty());
    // Row 2 had an intact entry that could not be written, while row 0 never had an entry.
    EXPECT_EQ(report.outcomes[2].reason, tallowin::ItemReason::NotWritten);
    EXPECT_EQ(report.outcomes[0].reason, tallowin::ItemReason::Stopped);
    EXPECT_NE(log.find(" 数据包写入失败："), std::string::npos) << log;
    // The log names the kept journal, and the journal stays registered for a later attempt.
    EXPECT_NE(log.find(f.journal), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(f.journal));
    EXPECT_EQ(tallowin::UnfinishedJournals(f.home.str()), std::vector<std::string>{f.journal});
}

}  // namespace

// Failed pictures appended with an entry are read back with it. A URL with "&amp;", a tab and a
// backslash must round-trip unchanged. After recovery they are written beside the package and name
// the package's picture folder.
TEST(RunJournal, FailedPicturesTravelWithTheirRecordAndEndUpBesideTheRecoveredPackage) {
    JournalFixture f;
    const std::vector<tallowin::FailedPicture> pictures = {
        {f.rows[2].id, "表情😀标题", tallowin::PictureKind::Main, "http://127.0.0.1:1/pictures/main/a.jpg",
         "0123456789abcdef0123456789abcdef", "连接失败，没有收到回答"},
        {f.rows[2].id, "表情😀标题", tallowin::PictureKind::Description, "http://127.0.0.1:1/a.jpg?x=1&amp;y=\t2\\",
         "表情标题", "服务器回答 500"}};
    {
        RunJournal writer;
        ASSERT_TRUE(f.Create(writer));
        ASSERT_TRUE(f.Append(writer, 0));
        ASSERT_TRUE(writer.Append(2, f.rows[2].id, f.records[2], pictures));
    }
    const RecoveredRun run = f.Read();
    ASSERT_EQ(run.entries.size(), 2u);
    EXPECT_TRUE(run.entries[0].failedPictures.empty());
    EXPECT_EQ(run.entries[1].failedPictures, pictures);
    EXPECT_EQ(run.entries[1].record, f.records[2]);

    const tallowin::RunReport report =
        tallowin::WriteRecoveredPackage(run, tallowin::OptionSnapshot{}, [](const std::string&) {});
    ASSERT_TRUE(report.packageWritten) << report.error;
    EXPECT_EQ(report.failedPictures, pictures);
    std::string text;
    ASSERT_TRUE(tallowin::ReadWholeFile(tallowin::FailedPicturesPathFor(f.package.csvPath), text));
    tallowin::FailedPictureList list;
    ASSERT_TRUE(tallowin::ParseFailedPictureList(text, list));
    EXPECT_EQ(list.pictures, pictures);
    EXPECT_EQ(list.pictureFolder, f.package.outputFolder + f.package.packageName);
}

// What the items in flight at the crash left in the picture folder goes once the recovered package is out, when the
// run made the folder; in a folder that was there before it is only named. Nothing of another shape is touched.
TEST(RunJournal, LeftoverPicturesOfARecoveredRunGoOnlyFromAFolderTheRunMade) {
    // Three 32-character names: one the record references, one listed as a failed picture, and one
    // nothing refers to.
    const std::string named = std::string(32, 'a');
    const std::string failed = std::string(32, 'f');
    const std::string inFlight = std::string(32, 'b');
    for (const bool made : {true, false}) {
        SCOPED_TRACE(made);
        JournalFixture f;
        // Chinese names by their UTF-8 text, as the program names them (a narrow path on Windows would not).
        const std::string pictures = tallowin::PathText(f.home.path() / "out" / "pack");
        const auto at = [&pictures](const std::string& name) { return tallowin::FilePath(pictures + "/" + name); };
        for (const char* folder : {"标题#一", "在途宝贝", "自己的"})
            fs::create_directories(at(folder));
        // Besides the three .tbi files: a 16-character .gif nothing refers to, a folder whose .jpg
        // the description references through the URL-escaped "%23", an unreferenced item folder,
        // and files of another shape.
        for (const std::string& file :
             {named + ".tbi", failed + ".tbi", inFlight + ".tbi", std::string("1111222233334444.gif"),
              std::string("notes.txt"), std::string("标题#一/0123456789abcdef.jpg"),
              std::string("在途宝贝/fedcba9876543210.png"), std::string("自己的/readme.txt")})
            ASSERT_TRUE(testing_support::WriteFileBytes(at(file), "x"));
        tallowin::ItemData item;
        item.title = "另一个标题";
        item.num_id = f.rows[0].id;
        // References the file named `named`.
        item.picture = named + ":1:0:|;";
        item.description = "<img src=\"file://" + pictures + "/标题%23一/0123456789abcdef.jpg\">";
        tallowin::JournalOrigin origin;
        // Records in the journal whether the run created the picture folder, which decides if
        // leftovers may be deleted.
        origin.madePictureFolder = made;
        {
            RunJournal writer;
            std::string error;
            ASSERT_TRUE(writer.Create(f.journal, f.package, 5, f.rows, f.home.str(), &error, origin)) << error;
            const tallowin::FailedPicture picture{f.rows[0].id,     item.title, tallowin::PictureKind::Main,
                                                  "http://x/a.jpg", failed,     "连接失败"};
            ASSERT_TRUE(writer.Append(0, f.rows[0].id, tallowin::AssembleRecord(item, 5, "t"), {picture}));
        }
        const RecoveredRun run = f.Read();
        EXPECT_EQ(run.origin.madePictureFolder, made);
        std::string log;
        const tallowin::RunReport report = tallowin::WriteRecoveredPackage(
            run, tallowin::OptionSnapshot{}, [&log](const std::string& line) { log += line; });
        ASSERT_TRUE(report.packageWritten) << report.error;
        EXPECT_TRUE(report.recovered);
        for (const std::string& kept : {named + ".tbi", failed + ".tbi", std::string("notes.txt"),
                                        std::string("标题#一/0123456789abcdef.jpg"), std::string("自己的/readme.txt")})
            EXPECT_TRUE(fs::exists(at(kept))) << kept;
        // Only unreferenced files of the picture shape go: the in-flight .tbi, the .gif and the
        // folder. They are deleted only when the run made the folder, and the log names them
        // either way.
        for (const std::string& left :
             {inFlight + ".tbi", std::string("1111222233334444.gif"), std::string("在途宝贝")}) {
            EXPECT_EQ(fs::exists(at(left)), !made) << left;
            EXPECT_NE(log.find(left), std::string::npos) << log;
        }
        // Checks the log for "deleted 2 picture files and 1 item folder" when the run made the
        // folder, and "not deleted" otherwise.
        EXPECT_NE(log.find(made ? "删除 2 个图片文件和 1 个宝贝文件夹" : "没有删除"), std::string::npos) << log;
    }
}

// Appenders in several threads, sharing their syncs, each get their entry in whole.
TEST(RunJournal, ConcurrentAppendersAllGetTheirEntryIn) {
    JournalFixture f;
    constexpr int kThreads = 5;
    constexpr int kRows = 200;
    f.rows.clear();
    for (int i = 0; i < kRows; ++i)
        f.rows.push_back({"标题 " + std::to_string(i), "", "", std::to_string(600000000000LL + i)});
    // Records of about 500 bytes each, so concurrent writes would interleave if appends were not
    // kept whole.
    const auto recordOf = [](int row) { return "记录 " + std::to_string(row) + std::string(500, 'r') + "\r\n"; };
    {
        RunJournal writer;
        ASSERT_TRUE(f.Create(writer));
        std::vector<std::thread> appenders;
        std::vector<int> failures(kThreads, 0);
        for (int t = 0; t < kThreads; ++t) {
            appenders.emplace_back([&, t] {
                // Thread t takes rows t, t + 5, t + 10 and so on, so each row is appended exactly
                // once across threads.
                for (int row = t; row < kRows; row += kThreads)
                    failures[static_cast<std::size_t>(t)] +=
                        writer.Append(row, f.rows[static_cast<std::size_t>(row)].id, recordOf(row)) ? 0 : 1;
            });
        }
        for (std::thread& appender : appenders)
            appender.join();
        EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
    }
    const RecoveredRun run = f.Read();
    EXPECT_FALSE(run.damagedTail) << run.damage;
    ASSERT_EQ(run.entries.size(), static_cast<std::size_t>(kRows));
    std::set<int> found;
    for (const JournalEntry& entry : run.entries) {
        EXPECT_EQ(entry.record, recordOf(entry.row));
        found.insert(entry.row);
    }
    EXPECT_EQ(found.size(), static_cast<std::size_t>(kRows));
}

#ifndef _WIN32
// Appenders in several threads share their syncs. Killed at any moment, the writer has lost no entry whose Append
// returned, and at most one entry per appender (the one it was appending); what is there reads back intact.
TEST(RunJournal, ConcurrentAppendersKilledMidwayLoseOnlyTheEntriesBeingAppended) {
    JournalFixture f;
    constexpr int kThreads = 5;
    constexpr int kRows = 600;
    constexpr int kKillAfter = 150;  // acknowledged entries
    f.rows.clear();
    for (int i = 0; i < kRows; ++i)
        f.rows.push_back({"标题 " + std::to_string(i), "", "", std::to_string(600000000000LL + i)});
    const auto recordOf = [](int row) { return "记录 " + std::to_string(row) + std::string(2000, 'r') + "\r\n"; };

    // The child writes each row number to this pipe only after its Append returned, which lets the
    // parent count acknowledged entries.
    int acks[2];
    ASSERT_EQ(pipe(acks), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child closes the read end it does not use.
        close(acks[0]);
        RunJournal writer;
        std::string error;
        if (!writer.Create(f.journal, f.package, 5, f.rows, f.home.str(), &error))
            _exit(2);
        std::vector<std::thread> appenders;
        for (int t = 0; t < kThreads; ++t) {
            appenders.emplace_back([&, t] {
                for (int row = t; row < kRows; row += kThreads) {
                    if (!writer.Append(row, f.rows[static_cast<std::size_t>(row)].id, recordOf(row)))
                        _exit(3);
                    if (write(acks[1], &row, sizeof row) != sizeof row)
                        _exit(4);
                }
            });
        }
        for (std::thread& appender : appenders)
            appender.join();
        _exit(0);
    }
    // The parent closes its write end, so read returns 0 once the child dies, which ends the loop.
    close(acks[1]);
    std::set<int> acknowledged;
    int row = 0;
    while (read(acks[0], &row, sizeof row) == sizeof row) {
        acknowledged.insert(row);
        // After 150 acknowledgements the child is killed mid-run. Reading goes on to collect
        // acknowledgements already in the pipe.
        if (acknowledged.size() == kKillAfter)
            kill(child, SIGKILL);
    }
    close(acks[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The child may also finish all 600 rows before the kill arrives, which counts as a clean
    // exit.
    ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
    ASSERT_GE(acknowledged.size(), static_cast<std::size_t>(kKillAfter));

    const RecoveredRun run = f.Read();
    std::set<int> found;
    for (const JournalEntry& entry : run.entries) {
        EXPECT_EQ(entry.record, recordOf(entry.row));
        EXPECT_EQ(entry.itemNumber, f.rows[static_cast<std::size_t>(entry.row)].id);
        found.insert(entry.row);
    }
    EXPECT_EQ(found.size(), run.entries.size()) << "no entry twice";
    for (const int acked : acknowledged)
        EXPECT_TRUE(found.count(acked)) << "row " << acked << " was acknowledged and is missing";
    // A kill in the middle of a write may tear the last entry, which is then dropped.
    EXPECT_LE(found.size(), acknowledged.size() + kThreads);
}
#endif
