#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/clean_body.h"

namespace tallowin {
namespace {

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

const std::string kTableStart = "  根据设置，正在进行去除促销表格处理……\r\n";
const std::string kTableEnd = "  促销表格处理完毕\r\n";
const std::string kLinkStart = "  根据设置，正在进行描述超链接处理……\r\n";
const std::string kLinkEnd = "  描述超链接处理完毕\r\n";

TEST(CleanPackageBody, VariantsAndOptions) {
    const std::string link = "|*|<p><a href=\"\"http://x/1\"\" target=\"\"_b\"\">看</a>吧</p>|*|,1\r\n";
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
    for (const Case& c : cases) {
        OptionSnapshot options;
        options.qccx = c.qccx;
        options.qcl = c.qcl;
        options.qcllr = c.qcllr;
        std::vector<std::string> logs;
        const std::string result =
            CleanPackageBody(c.body, c.variant, options, [&logs](const std::string& line) { logs.push_back(line); });
        EXPECT_EQ(result, c.expected) << c.name;
        EXPECT_EQ(logs, c.logs) << c.name;
    }
}

}  // namespace
}  // namespace tallowin
