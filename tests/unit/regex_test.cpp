/*
 * Exercises the program's regular-expression facilities against the behaviour of a script engine.
 * RegexObject is set up by Create (caseless, multi-line and global by default) and run by Execute.
 * Matches and groups are then read back by 1-based index, and any index out of range yields "".
 * RegexObjectEx searches a pattern over a text in one call and can later replace within that same
 * text, reporting byte offsets. PerlRegex is a separate caseless, dot-all engine with SearchAll
 * and ReplaceAll. EscapePattern and EscapeReplacement turn arbitrary text into a literal pattern
 * or replacement for both engines.
 */
#include "web/regex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tallowin::EscapePattern;
using tallowin::EscapeReplacement;
using tallowin::PerlRegex;
using tallowin::RegexObject;
using tallowin::RegexObjectEx;

namespace {

// Collects MatchText for indexes 1 through MatchCount, so it returns an empty vector when Execute
// found nothing or never ran.
std::vector<std::string> AllMatches(const RegexObject& re) {
    std::vector<std::string> out;
    for (int i = 1; i <= re.MatchCount(); ++i) {
        out.push_back(re.MatchText(i));
    }
    return out;
}

using Texts = std::vector<std::string>;

}  // namespace

// The line "xab" is skipped because "^" only holds at a line start. Caseless matching accepts "AB"
// and "Ab" as well as "ab".
TEST(RegexObject, CreateWithOnlyAPatternIsCaselessGlobalAndPerLine) {
    RegexObject re;
    ASSERT_TRUE(re.Create("^ab$"));
    EXPECT_EQ(re.Execute("AB\nab\nxab\nAb"), 3);
    EXPECT_EQ(AllMatches(re), (Texts{"AB", "ab", "Ab"}));
    EXPECT_EQ(re.GetPattern(), "^ab$");
}

// The three flags are caseless, multi-line and global, in that order, as the later calls show.
TEST(RegexObject, FlagsTurnedOffAreHonoured) {
    RegexObject re;
    re.Create("^ab$", false, false, false);
    EXPECT_EQ(re.Execute("ab\nab"), 0);  // not multi-line: "^ab$" must span the whole text
    EXPECT_EQ(re.Execute("ab"), 1);
    // Case-sensitive and not global, so the capital "A" at the start is passed over and only the
    // first lowercase "a" is reported.
    re.Create("a", false, true, false);
    EXPECT_EQ(re.Execute("AaAa"), 1);  // first match only
    EXPECT_EQ(re.MatchText(1), "a");
}

// Without Create, Execute finds nothing. Match and group counts stay 0 until an Execute succeeds,
// and a failed Execute sets them back to 0.
TEST(RegexObject, CountsAndNumbersOutsideTheCollection) {
    RegexObject re;
    EXPECT_EQ(re.GetPattern(), "");
    EXPECT_EQ(re.Execute("abc"), 0);  // before Create
    EXPECT_EQ(re.MatchText(1), "");

    re.Create("(\\d+)-(\\w+)?");
    EXPECT_EQ(re.SubMatchCount(), 0);  // before any Execute
    EXPECT_EQ(re.MatchCount(), 0);
    ASSERT_EQ(re.Execute("12-ab 34- 56-cd"), 3);
    EXPECT_EQ(re.SubMatchCount(), 2);
    EXPECT_EQ(re.SubMatchText(2, 1), "34");
    EXPECT_EQ(re.SubMatchText(2, 2), "");  // group that did not take part
    EXPECT_EQ(re.SubMatchText(3, 2), "cd");
    EXPECT_EQ(re.MatchText(0), "");
    EXPECT_EQ(re.MatchText(4), "");  // MatchCount + 1
    EXPECT_EQ(re.SubMatchText(1, 0), "");
    EXPECT_EQ(re.SubMatchText(1, 3), "");
    EXPECT_EQ(re.SubMatchText(4, 1), "");

    EXPECT_EQ(re.Execute("nothing here"), 0);
    EXPECT_EQ(re.SubMatchCount(), 0);
    EXPECT_EQ(re.MatchText(1), "");
}

// For every rejected pattern, Execute and the counts report nothing, and Replace hands back its
// input unchanged. RegexObjectEx differs here: its Search reports the rejection by returning
// false.
TEST(RegexObject, RejectedPatternsGiveNothingAndNeverCrash) {
    for (const char* bad : {"(", "a(b", "[a-", "*a", "a{2,1}", "(?<", "\\", "(?P>x)"}) {
        SCOPED_TRACE(bad);
        RegexObject re;
        EXPECT_TRUE(re.Create(bad));  // false is kept for "no engine at all"
        EXPECT_EQ(re.Execute("a(b [a- *a"), 0);
        EXPECT_EQ(re.MatchText(1), "");
        EXPECT_EQ(re.SubMatchCount(), 0);
        EXPECT_EQ(re.Replace("a(b", "x"), "a(b");

        RegexObjectEx ex;
        EXPECT_FALSE(ex.Search(bad, "a(b"));
        EXPECT_EQ(ex.MatchCount(), 0);
        EXPECT_EQ(ex.Replace("x"), "a(b");
    }
}

// Only the line feed stops ".": of three candidates, the one split by "\n" fails. With "x\r$", the
// first "x\r" matches because "$" holds before "\n"; the second "x" is followed by "\n", not "\r".
TEST(RegexObject, DotStopsOnlyAtLineFeed) {
    RegexObject re;
    re.Create("a.b");
    EXPECT_EQ(re.Execute("a\rb a\nb a\tb"), 2);
    EXPECT_EQ(re.MatchText(1), "a\rb");
    EXPECT_EQ(re.MatchText(2), "a\tb");

    re.Create("x\\r$");
    EXPECT_EQ(re.Execute("x\r\nx\n"), 1);
}

// In multi-line mode, "\r", "\n" and "\r\n" all end a line. Only real anchors get this treatment:
// escaped anchors, anchors in classes, in comments and between \Q and \E stay literal.
TEST(RegexObject, MultiLineAnchorsSeeCarriageReturnsAsLineEnds) {
    struct Case {
        const char* pattern;
        bool multiLine;
        std::string text;
        Texts expected;
    };
    const std::vector<Case> cases = {
        {"x$", true, "x\r\nx\n", {"x", "x"}},
        {"x$", true, "ax\rb", {"x"}},
        {"^b", true, "a\rb", {"b"}},
        {"^\\n?b", true, "a\r\nb", {"\nb"}},  // between "\r" and "\n" is a line start too
        {"^.+?$", true, "ab\rcd\r\nef", {"ab", "cd", "ef"}},
        {"^.+$", true, "ab\rcd\nef", {"ab\rcd", "ef"}},
        {"a.b", true, "a\rb", {"a\rb"}},  // "." still crosses "\r"
        {"^b", false, "a\rb", {}},
        {"x$", false, "x\r", {}},
        {"\\^b|\\$", true, "a\rb ^b $", {"^b", "$"}},  // escaped anchors stay literal
        {"[$^]", true, "a\r$^", {"$", "^"}},
        {"[^^]b", true, "\rb ^b ab", {"\rb", "ab"}},
        {"[[:alpha:]^]$", true, "a\r^\r", {"a", "^"}},
        {"(?#^)a$", true, "a\r", {"a"}},
        {"\\Q^\\E", true, "a\r^", {"^"}},
        {"(^a)(b$)", true, "\rab\r", {"ab"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        RegexObject re;
        re.Create(c.pattern, true, c.multiLine, true);
        re.Execute(c.text);
        EXPECT_EQ(AllMatches(re), c.expected);
    }
    // The anchor handling keeps group numbering intact: "(^a)(b$)" still reports exactly two
    // groups, and group 2 is "b".
    RegexObject groups;
    groups.Create("(^a)(b$)");
    ASSERT_EQ(groups.Execute("\rab\r"), 1);
    EXPECT_EQ(groups.SubMatchCount(), 2);
    EXPECT_EQ(groups.SubMatchText(1, 2), "b");
}

TEST(RegexObject, ScriptEngineEscapesAndAsciiClasses) {
    struct Case {
        const char* pattern;
        std::string text;
        Texts expected;
    };
    const std::vector<Case> cases = {
        {"\\u4e2d+", "中中国", {"中中"}},
        {"[\\u4e00-\\u9fa5]+", "abc中文def", {"中文"}},
        {"\\x41", "aA", {"a", "A"}},
        {"\\d+",
         "12\xEF\xBC\x93"
         "4",
         {"12", "4"}},  // a full-width digit is no \d
        {"\\s+",
         "a \t\xE3\x80\x80"
         "b",
         {" \t"}},  // nor is the ideographic space a \s
        {"[^>]+", "<ab>", {"<ab"}},
        {"a[]b", "ab a[]b", {}},
        {"(a)|b\\1", "b", {"b"}},  // back reference to a group that did not take part matches ""
        {"<p>.*?</p>", "<p>1</p><p>2</p>", {"<p>1</p>", "<p>2</p>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        RegexObject re;
        re.Create(c.pattern);
        re.Execute(c.text);
        EXPECT_EQ(AllMatches(re), c.expected);
    }
}

// "x*" over "axb" matches "" at 0, "x" at 1, "" at 2 and "" at the end, which makes 4. After an
// empty match the search moves ahead by a whole character, never by part of one.
TEST(RegexObject, EmptyMatchesAdvanceByOneCharacter) {
    RegexObject re;
    re.Create("x*");
    EXPECT_EQ(re.Execute("axb"), 4);
    EXPECT_EQ(AllMatches(re), (Texts{"", "x", "", ""}));
    re.Create("");
    EXPECT_EQ(re.Execute("中a"), 3);  // steps over the whole three-byte character
    EXPECT_EQ(re.Replace("中a", "-"), "-中-a-");
    // Multi-line "^" holds at 0, after each "\n" and also at the very end after the final "\n",
    // which gives three insertions.
    re.Create("^", true, true, true);
    EXPECT_EQ(re.Replace("a\nb\n", ">"), ">a\n>b\n>");
}

// Broken bytes are never matched by ".", and scanning does not stop on them.
TEST(RegexObject, InvalidUtf8IsABarrierNotAFault) {
    const std::string text =
        "a\xFF"
        "b\xC3";  // a stray byte and a cut-off sequence
    RegexObject re;
    re.Create(".");
    EXPECT_EQ(re.Execute(text), 2);
    EXPECT_EQ(AllMatches(re), (Texts{"a", "b"}));
    re.Create("");
    EXPECT_GE(re.Execute(text), 1);  // ends, whatever it counts around the broken bytes

    const std::string brokenPattern = "x\xFF";  // a pattern in broken UTF-8 is rejected, not run
    re.Create(brokenPattern);
    EXPECT_EQ(re.Execute(brokenPattern), 0);
    // EscapePattern passes the broken byte through unchanged, so PerlRegex rejects the result as
    // well.
    EXPECT_FALSE(PerlRegex(EscapePattern(brokenPattern)).ok());
}

// $n, $& and $$ expand. A reference to a group that does not exist ($3, $0), a lone "$" and "$x"
// are copied literally. $` and $' insert the text before and after the match.
TEST(RegexObject, ReplaceExpandsReferencesLikeTheScriptEngine) {
    struct Case {
        const char* pattern;
        bool global;
        const char* replacement;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"(\\w+)@(\\w+)", true, "$2 at $1", "b at a, d at c"},
        {"(\\w+)@(\\w+)", false, "$2 at $1", "b at a, c@d"},
        {"\\w+@\\w+", true, "[$&]", "[a@b], [c@d]"},
        {"(\\w+)@", true, "$$1 $3 $0 $ $x", "$1 $3 $0 $ $xb, $1 $3 $0 $ $xd"},
        {"(\\w)@", true, "$11", "a1b, c1d"},  // no group 11: group 1 then "1"
        {"@", false, "<$`|$'>", "a<a|b, c@d>b, c@d"},
        {"nomatch", true, "$1", "a@b, c@d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.replacement);
        RegexObject re;
        re.Create(c.pattern, true, true, c.global);
        EXPECT_EQ(re.Replace("a@b, c@d", c.replacement), c.expected);
    }

    // With twelve groups, $12, $11 and $10 are read as two-digit references ("l", "k", "j"). "$11"
    // earlier, with only one group, fell back to group 1 followed by "1".
    RegexObject many;
    many.Create("(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)");
    EXPECT_EQ(many.Replace("abcdefghijkl", "$12$11$10$1"), "lkja");
}

// A true third argument makes the search case-sensitive, so only the lowercase "abc" counts. The
// default is caseless and finds both.
TEST(RegexObjectEx, SearchIsCaseSensitiveWhenAsked) {
    RegexObjectEx ex;
    EXPECT_TRUE(ex.Search("abc", "ABC abc", true));
    EXPECT_EQ(ex.MatchCount(), 1);
    EXPECT_TRUE(ex.Search("abc", "ABC abc"));
    EXPECT_EQ(ex.MatchCount(), 2);
    EXPECT_EQ(ex.GetPattern(), "abc");
    EXPECT_TRUE(ex.Search("abc", "xyz"));  // a pattern that finds nothing is still a search that ran
    EXPECT_EQ(ex.MatchCount(), 0);
    EXPECT_EQ(ex.SubMatchCount(), 0);
}

// Here the pattern matches "\n\r\n  \r", which runs from the first line feed to the last carriage
// return before "b". Removing it joins "a\r" to "\nb\r\n" and leaves "a\r\nb\r\n".
TEST(RegexObjectEx, BlankLinesBetweenAddressesAreRemoved) {
    const std::string pasted = "a\r\n\r\n  \r\nb\r\n";
    RegexObjectEx ex;
    ASSERT_TRUE(ex.Search("\\n\\s*\\r", pasted));
    EXPECT_EQ(ex.Replace(""), "a\r\nb\r\n");
    EXPECT_EQ(ex.MatchText(1), "\n\r\n  \r");  // the kept text stays as it was
}

// Offsets count UTF-8 bytes, which is why they are compared with std::string::find. The value 99
// only shows that the call overwrites it.
TEST(RegexObjectEx, OffsetsAreBytePositionsInUtf8Text) {
    const std::string text = "价格：12元，价格：34元";
    RegexObjectEx ex;
    ASSERT_TRUE(ex.Search("价格：(\\d+)(元)", text));
    ASSERT_EQ(ex.MatchCount(), 2);
    EXPECT_EQ(ex.SubMatchCount(), 2);
    std::size_t offset = 99;
    EXPECT_EQ(ex.MatchText(2, &offset), "价格：34元");
    EXPECT_EQ(offset, text.find("价格：34"));
    EXPECT_EQ(ex.SubMatchText(2, 1, &offset), "34");
    EXPECT_EQ(offset, text.find("34"));
    EXPECT_EQ(ex.SubMatchText(1, 2, &offset), "元");
    EXPECT_EQ(offset, text.find("元"));
    EXPECT_EQ(ex.MatchText(3, &offset), "");
    EXPECT_EQ(ex.SubMatchText(1, 0), "");
}

// The copy keeps its own match list: running b over "3" leaves a with its two earlier matches.
TEST(RegexObject, CopiesAreIndependentValues) {
    RegexObject a;
    a.Create("\\d");
    a.Execute("1 2");
    RegexObject b = a;
    b.Execute("3");
    EXPECT_EQ(a.MatchCount(), 2);
    EXPECT_EQ(a.MatchText(2), "2");
    EXPECT_EQ(b.MatchCount(), 1);
    EXPECT_EQ(b.MatchText(1), "3");
}

// On 50,000 "a"s, nested quantifiers would backtrack without end. The engine must give up within
// its match limit and report no match, and Replace must return the text unchanged.
TEST(RegexObject, CatastrophicPatternReturnsWithinTheMatchLimit) {
    const std::string text(50'000, 'a');
    RegexObject re;
    re.Create("(a+)+b");
    EXPECT_EQ(re.Execute(text), 0);
    re.Create("(a|aa)+$", true, false, true);
    EXPECT_EQ(re.Execute(text + "!"), 0);
    EXPECT_EQ(re.Replace(text + "!", "x"), text + "!");
}

// Each item sits on its own line and "." never crosses "\n", so the lazy ".*?" cannot reach into
// the next item. The last item is 19999, and its number is 19999 * 3 = 59997.
TEST(RegexObject, LazyPatternOverALargePageFindsEveryItem) {
    std::string page;
    for (int i = 0; i < 20'000; ++i) {
        page += "<li data-sku=\"" + std::to_string(i) + "\">颜色分类 <b>" + std::to_string(i * 3) + "</b></li>\n";
    }
    RegexObject re;
    re.Create("data-sku=\"(\\d+)\".*?<b>(.*?)</b>");
    ASSERT_EQ(re.Execute(page), 20'000);
    EXPECT_EQ(re.SubMatchText(20'000, 1), "19999");
    EXPECT_EQ(re.SubMatchText(20'000, 2), "59997");
}

// "<TD" matches "<td" because the engine is caseless. "(.*?)" crosses the "\n" in "a\nb" because
// it is dot-all. Offsets are byte positions of each match start.
TEST(PerlRegex, CaselessDotAllEveryMatchAndReplace) {
    const std::string text = "<TD class=x>a\nb</td><td>C</TD>";
    const PerlRegex re("<td[^>]*>(.*?)</td>");
    ASSERT_TRUE(re.ok());
    const auto matches = re.SearchAll(text);
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(matches[0].groups, (Texts{"a\nb"}));
    EXPECT_EQ(matches[0].offset, 0u);
    EXPECT_EQ(matches[1].text, "<td>C</TD>");
    EXPECT_EQ(matches[1].offset, text.find("<td>"));
    EXPECT_EQ(re.ReplaceAll(text, "[$1]"), "[a\nb][C]");
    EXPECT_EQ(re.ReplaceAll("before " + text + " after", ""), "before  after");

    // A group that did not take part still takes its slot in groups, as "".
    const PerlRegex groups("(a)|(b)");
    const auto both = groups.SearchAll("ab");
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[1].groups, (Texts{"", "b"}));
}

TEST(PerlRegex, RejectedPatternFindsNothingAndReplacesNothing) {
    const PerlRegex re("(unclosed");
    EXPECT_FALSE(re.ok());
    EXPECT_TRUE(re.SearchAll("(unclosed").empty());
    EXPECT_EQ(re.ReplaceAll("(unclosed", "x"), "(unclosed");
    // A default-constructed PerlRegex has no pattern and is not ok.
    EXPECT_FALSE(PerlRegex().ok());
}

// Each literal, including metacharacters, escapes written out as text, a NUL byte and the empty
// string, must match exactly itself. It is tested alone, between "<<" and ">>" in RegexObject, and
// as a PerlRegex capture.
TEST(EscapePattern, NastyLiteralsMatchThemselvesInBothFacilities) {
    const Texts literals = {
        "a.b",
        "1+1=2?",
        "(x)[y]{z}",
        "^$",
        "\\d\\",
        "a|b",
        "*.jpg",
        "50% off $9",
        "<a href=\"/x\">",
        "[^]",
        "\\Q.*\\E",
        "(?i)x",
        "a-b]",
        "\\u4e2d",
        "颜色分类:红色",
        "{2,3}",
        "/path/to/",
        "#comment",
        "\\1",
        "",
        "tab\there",
        "(?<n>x)",
        std::string("nul\0byte", 8),
    };
    for (const std::string& literal : literals) {
        SCOPED_TRACE(literal);
        const std::string text = "<<" + literal + ">>";
        const std::string pattern = EscapePattern(literal);

        RegexObject re;
        // Case-sensitive and not global, so exactly one match is expected even for the empty
        // literal, which matches "" at position 0.
        re.Create(pattern, false, true, false);
        ASSERT_EQ(re.Execute(text), 1);
        EXPECT_EQ(re.MatchText(1), literal);
        re.Create("<<" + pattern + ">>", false);
        EXPECT_EQ(re.Execute(text), 1);

        const PerlRegex perl("<<(" + pattern + ")>>");
        ASSERT_TRUE(perl.ok());
        const auto matches = perl.SearchAll(text);
        ASSERT_EQ(matches.size(), 1u);
        EXPECT_EQ(matches[0].groups, (Texts{literal}));
    }
}

// After EscapeReplacement, every "$" sequence is inserted literally by both engines instead of
// being expanded.
TEST(EscapeReplacement, InsertsTheLiteralAsItIs) {
    const PerlRegex re("x");
    EXPECT_EQ(re.ReplaceAll("axb", EscapeReplacement("$1 $& $$")), "a$1 $& $$b");
    RegexObject script;
    script.Create("(x)");
    EXPECT_EQ(script.Replace("axb", EscapeReplacement("$1$")), "a$1$b");
}
