/*
 * Checks the clean-up of a package body. CleanPackageBody drops promotion tables when qccx is set.
 * When qcl is not 1, it strips links (2) or rewrites their targets with qcllr (3), logging a start
 * and an end line around each step it runs. The Stop variant removes no tables and matches href
 * only in lower case, while EndOfRun ignores case. A reference clean-up over whole bodies then
 * sets the bytes and log lines that the streamed BodyCleanup, fed to WritePackage, must reproduce
 * for every option row and variant.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/clean_body.h"
#include "package/package_check.h"
#include "package/package_writer.h"
#include "package/record_layout.h"
#include "run/run_finish.h"
#include "web/text.h"

namespace tallowin {
namespace {

// One table row: the inputs to CleanPackageBody, the body it must return and the log lines it must
// send, in order.
struct Case {
    const char* name;
    CleanVariant variant;
    bool qccx;
    int qcl;
    std::string qcllr;
    std::string body;
    std::string expected;
    std::vector<std::string> logs;
};

// Log lines as sent, with leading spaces and CR LF; every comparison against them is exact.
const std::string kTableStart = "  根据设置，正在进行去除促销表格处理……\r\n";
const std::string kTableEnd = "  促销表格处理完毕\r\n";
const std::string kLinkStart = "  根据设置，正在进行描述超链接处理……\r\n";
const std::string kLinkEnd = "  描述超链接处理完毕\r\n";

TEST(CleanPackageBody, VariantsAndOptions) {
    // Inside |*| marks a quote is doubled, so the href value sits between doubled quotes.
    const std::string link = "|*|<p><a href=\"\"http://x/1\"\" target=\"\"_b\"\">看</a>吧</p>|*|,1\r\n";
    // Two tables with mixed letter case in one quoted value; each is removed from its opening tag
    // to the nearest closing one, which keeps the B between them.
    const std::string table = "|*|A<table border=1><tr><td>促销</td></tr></TABLE>B<TABLE>x</table>C|*|\r\n";
    const std::vector<Case> cases = {
        {"tables removed, any letter case",
         CleanVariant::EndOfRun,
         true,
         1,
         "",
         table,
         "|*|ABC|*|\r\n",
         {kTableStart, kTableEnd}},
        {"tables kept without qccx", CleanVariant::EndOfRun, false, 1, "", table, table, {}},
        {"no table, nothing logged", CleanVariant::EndOfRun, true, 1, "", "|*|x|*|\r\n", "|*|x|*|\r\n", {}},
        {"links removed, text kept",
         CleanVariant::EndOfRun,
         false,
         2,
         "",
         link,
         "|*|<p>看吧</p>|*|,1\r\n",
         {kLinkStart, kLinkEnd}},
        {"link targets replaced as typed",
         CleanVariant::EndOfRun,
         false,
         3,
         "http://my.shop/$1",
         link,
         "|*|<p><a href=\"\"http://my.shop/$1\"\" target=\"\"_b\"\">看</a>吧</p>|*|,1\r\n",
         {kLinkStart, kLinkEnd}},
        {"empty replacement empties targets",
         CleanVariant::EndOfRun,
         false,
         3,
         "",
         link,
         "|*|<p><a href=\"\"\"\" target=\"\"_b\"\">看</a>吧</p>|*|,1\r\n",
         {kLinkStart, kLinkEnd}},
        {"links kept", CleanVariant::EndOfRun, true, 1, "", link, link, {}},
        {"HREF found in any case at the end of a run",
         CleanVariant::EndOfRun,
         false,
         2,
         "",
         "<A HREF=\"\"u\"\">t</A>",
         "t",
         {kLinkStart, kLinkEnd}},
        {"stop looks for href case-sensitively",
         CleanVariant::Stop,
         false,
         2,
         "",
         "<A HREF=\"\"u\"\">t</A>",
         "<A HREF=\"\"u\"\">t</A>",
         {}},
        {"stop removes no tables",
         CleanVariant::Stop,
         true,
         2,
         "",
         table + link,
         table + "|*|<p>看吧</p>|*|,1\r\n",
         {kLinkStart, kLinkEnd}},
    };
    // Each case gets a fresh option snapshot and log, so no case sees another's lines.
    for (const Case& c : cases) {
        OptionSnapshot options;
        options.qccx = c.qccx;
        options.qcl = c.qcl;
        // qcllr is written as typed: in the rewrite case $1 stays literal and names no group.
        options.qcllr = c.qcllr;
        std::vector<std::string> logs;
        const std::string result =
            CleanPackageBody(c.body, c.variant, options, [&logs](const std::string& line) { logs.push_back(line); });
        EXPECT_EQ(result, c.expected) << c.name;
        EXPECT_EQ(logs, c.logs) << c.name;
    }
}

// The clean-up as it was done before the package was written: each step over the whole body, the cleaned body
// held beside it, then written whole. The streamed writer must give the same bytes.
namespace whole_body {

// Replaces every match with the literal replacement and copies the text between matches. A match
// that starts inside text already consumed is skipped, so overlapping matches are not replaced
// twice: with a match at 2 of length 3, copied becomes 5, and a match at 4 is dropped.
std::string ReplaceMatches(const PerlRegex& pattern, const std::string& text, const std::string& replacement) {
    std::string result;
    std::size_t copied = 0;
    for (const RegexMatch& match : pattern.SearchAll(text)) {
        if (match.offset < copied)
            continue;
        result.append(text, copied, match.offset - copied);
        result += replacement;
        copied = match.offset + match.text.size();
    }
    result.append(text, copied, std::string::npos);
    return result;
}

// Cleans each value on its own, so no pattern can match across a separator. Separators are copied,
// and a value that was quoted goes back into marks with any mark inside it written as a doubled
// quote. An unquoted value that now holds a quote, comma, CR, LF or mark is wrapped and escaped;
// one holding none stays bare.
std::string ReplaceInEachValue(const std::string& body, const PerlRegex& pattern, const std::string& replacement) {
    std::string result;
    ForEachBodyPart(body, [&](std::string_view part, BodyPart kind) {
        if (kind == BodyPart::Separator) {
            result += part;
            return;
        }
        const std::string cleaned = ReplaceMatches(pattern, std::string(part), replacement);
        if (kind == BodyPart::Quoted) {
            result += kQuoteMark;
            result += ReplaceAll(cleaned, kQuoteMark, "\"\"");
            result += kQuoteMark;
        } else if (cleaned.find_first_of("\",\r\n") != std::string::npos ||
                   cleaned.find(kQuoteMark) != std::string::npos) {
            result += kQuoteMark;
            result += EscapeQuotedValue(cleaned);
            result += kQuoteMark;
        } else {
            result += cleaned;
        }
    });
    return result;
}

// Whole-body reference for the clean-up: tables first, then links, each step only when its keyword
// is present and each logged between its start and end lines. Because tables go first, removing
// one can join text into a new href that the link step then finds.
std::string Clean(std::string result, CleanVariant variant, const OptionSnapshot& options,
                  std::vector<std::string>& logs) {
    const bool endOfRun = variant == CleanVariant::EndOfRun;
    // The last FindText argument is true here and is endOfRun for href, matching the letter-case
    // rule the table test shows for the two variants.
    if (endOfRun && options.qccx && FindText(result, "TABLE", 0, true) != std::string::npos) {
        logs.push_back(kTableStart);
        // <TABLE must be followed by a space or >, and the lazy [\s\S]*? crosses line breaks but
        // stops at the first closing tag.
        result = ReplaceInEachValue(result, PerlRegex(R"(<TABLE[\s>][\s\S]*?</TABLE>)"), "");
        logs.push_back(kTableEnd);
    }
    if (options.qcl != 1 && FindText(result, "href", 0, endOfRun) != std::string::npos) {
        logs.push_back(kLinkStart);
        // Option 2 drops opening and closing anchor tags and keeps the link text. Any other value
        // but 1 rewrites each doubled-quote href target, with qcllr escaped because it lands
        // inside a quoted value.
        if (options.qcl == 2)
            result = ReplaceInEachValue(result, PerlRegex(R"(<a(.+?)>|</a>)"), "");
        else
            result = ReplaceInEachValue(result, PerlRegex(R"re(href=""([\s\S]*?)"")re"),
                                        "href=\"\"" + EscapeQuotedValue(options.qcllr) + "\"\"");
        logs.push_back(kLinkEnd);
    }
    return result;
}

}  // namespace whole_body

// Bodies of a few records and of several mebibytes (the writer's runs), whose values the clean-up joins, re-quotes
// or leaves ending in a mark, against every clean-up option: the same file and the same log.
TEST(PackageWriter, StreamedCleanUpWritesTheSameBytes) {
    // Each large record carries 160 KiB of filler, so the body built below needs about 16 of them
    // to pass 5 × 512 KiB = 2.5 MiB.
    const std::string filler(160 * 1024, 'x');
    // Each record tests a boundary. One has a table whose removal joins h and ref into href.
    // Another has an anchor split by a comma across unquoted values, and another a quoted value
    // ending in a mark-like piece. One holds a control byte, a four-byte emoji and a table holding
    // CR LF; the last has a table straddling a mark and an unquoted value with a lone quote.
    const std::vector<std::string> records = {
        "|*|<p><a href=\"\"http://x/1\"\">看</a>吧</p>|*|,1\r\n",
        "|*|A<table><tr><td>促销</td></tr></TABLE>B|*|,plain<TABLE>x</TABLE>,3\r\n",
        "|*|h<TABLE>t</TABLE>ref=\"\"u\"\" <a x>k</a>|*|,|*||*|\r\n",
        "plain<a b>,c</a>d,|*|v|*<TABLE>y</TABLE>|*|,|*|ends |*|*|\r\n",
        "|*|<A HREF=\"\"u\"\">t</A>|*|,\x01ctl,\xf0\x9f\x98\x80,|*|<TABLE>\r\n</TABLE>|*|\r\n",
        "|*|a\"\"<TABLE>|*|</TABLE>b|*|,unbalanced\"\r\n",
    };
    std::vector<std::pair<std::string, std::string>> bodies = {{"empty", ""}};
    std::string all;
    for (const std::string& record : records)
        all += record;
    bodies.emplace_back("tricky records", all);
    // Appends a quoted value that is never closed, so the body ends mid-record.
    bodies.emplace_back("last record unended", all + "|*|<a href=\"\"z\"\">open");
    std::string large;
    for (int i = 0; large.size() < 5 * 512 * 1024; ++i)
        large += records[static_cast<std::size_t>(i) % records.size()] + "|*|" + filler + "<a href=\"\"l\"\">|*|\r\n";
    bodies.emplace_back("several mebibytes", large);
    // Seven fillers make one value of 7 × 160 KiB = 1120 KiB with a table and a link buried inside
    // it, followed by all the tricky records.
    bodies.emplace_back("one record larger than a run", "|*|" + filler + filler + filler + filler + filler +
                                                            "<TABLE>t</TABLE>" + filler + filler +
                                                            "<a href=\"\"q\"\">|*|\r\n" + all);

    struct Options {
        bool qccx;
        int qcl;
        std::string qcllr;
    };
    const std::vector<Options> optionRows = {
        {false, 1, ""}, {false, 2, ""}, {true, 2, ""}, {true, 3, "http://m/$1\""}, {true, 1, ""}};
    for (const auto& [name, body] : bodies) {
        for (const Options& row : optionRows) {
            for (const CleanVariant variant : {CleanVariant::EndOfRun, CleanVariant::Stop}) {
                OptionSnapshot options;
                options.qccx = row.qccx;
                options.qcl = row.qcl;
                options.qcllr = row.qcllr;
                std::vector<std::string> expectedLogs;
                // Expected output: the reference clean-up of the whole body, plus the check
                // summary of that result, which is logged only when something is off.
                const std::string cleaned = whole_body::Clean(body, variant, options, expectedLogs);
                const std::string problems = PackageCheckSummary(CheckPackageBody(cleaned, 5, ""));
                if (!problems.empty())
                    expectedLogs.push_back(problems);

                std::vector<std::string> logs;
                const auto log = [&logs](const std::string& line) { logs.push_back(line); };
                // The streamed path takes the raw body and applies the clean-up itself while
                // writing; the sink keeps the bytes in memory.
                const BodyCleanup cleanup(body, variant, options, log);
                MemorySink sink;
                RunReport report;
                WritePackage(body, cleanup, 5, "", sink, log, report);
                const std::string what = name + ", qccx " + std::to_string(row.qccx) + ", qcl " +
                                         std::to_string(row.qcl) +
                                         (variant == CleanVariant::Stop ? ", stop" : ", end of run");
                ASSERT_TRUE(report.packageWritten) << what;
                // PackageBytes of the reference result is the byte-exact target.
                EXPECT_TRUE(sink.Bytes() == PackageBytes(cleaned, 5)) << what;
                ASSERT_GE(logs.size(), 2u) << what;
                logs.resize(logs.size() - 2);  // the file's two lines
                EXPECT_EQ(logs, expectedLogs) << what;
            }
        }
    }
}

}  // namespace
}  // namespace tallowin
