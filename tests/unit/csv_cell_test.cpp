/*
 * Checks the CSV cell writer and reader against each other. Each value is written by CsvCell,
 * which quotes only when it has to, and by AppendCsvCell with forced quotes and with a custom
 * quote marker. It is then read back by ReadCsvCell from inside a three-cell row. A second test
 * feeds ReadCsvCell malformed quoting and expects false, and for good input checks where it stops.
 * CsvUnquoted turns the text between the outer quotes back into the value by halving doubled
 * quotes.
 */
#include "web/csv_cell.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tallowin::AppendCsvCell;
using tallowin::CsvCell;
using tallowin::CsvUnquoted;
using tallowin::ReadCsvCell;

TEST(CsvCell, WritesEveryCellSoThatItReadsBackTheSame) {
    // cell is what CsvCell gives: it stays bare unless the value holds a comma, quote, CR or LF,
    // so a tab or non-ASCII text alone keeps it bare, as the last case shows.
    struct Case {
        const char* name;
        std::string value;
        std::string cell;
        std::string quoted;  // when the cell is always quoted
    };
    const Case cases[] = {
        {"plain", "abc", "abc", "\"abc\""},
        {"empty", "", "", "\"\""},
        {"a comma", "a,b", "\"a,b\"", "\"a,b\""},
        {"quotes", "say \"hi\"", "\"say \"\"hi\"\"\"", "\"say \"\"hi\"\"\""},
        {"only a quote", "\"", "\"\"\"\"", "\"\"\"\""},
        {"two quotes", "\"\"", "\"\"\"\"\"\"", "\"\"\"\"\"\""},
        {"a line feed", "a\nb", "\"a\nb\"", "\"a\nb\""},
        {"CR LF", "a\r\nb", "\"a\r\nb\"", "\"a\r\nb\""},
        {"a lone CR", "a\rb", "\"a\rb\"", "\"a\rb\""},
        {"Chinese and a tab", "连衣裙\t夏", "连衣裙\t夏", "\"连衣裙\t夏\""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(CsvCell(test.value), test.cell);
        std::string quoted;
        AppendCsvCell(quoted, test.value, true);
        EXPECT_EQ(quoted, test.quoted);
        std::string marked;
        AppendCsvCell(marked, test.value, true, "|*|");
        // With a marker such as "|*|", only the two outer quotes are replaced and the doubled
        // inner quotes stay, so the expected text is the quoted form minus its first and last
        // character.
        EXPECT_EQ(marked, "|*|" + test.quoted.substr(1, test.quoted.size() - 2) + "|*|");
        // For a lone quote the quoted form """" loses its outer quotes to leave "", which unquotes
        // to one quote.
        EXPECT_EQ(CsvUnquoted(test.quoted.substr(1, test.quoted.size() - 2)), test.value);

        // Among other cells of a row, in both forms.
        for (const std::string& cell : {test.cell, test.quoted}) {
            // The row has an empty third cell and then CR LF, so the reader must stop at the comma
            // after a quoted cell and at the CR, not take the line break into the value.
            const std::string row = "x," + cell + ",\r\n";
            std::size_t at = 0;
            std::string value;
            ASSERT_TRUE(ReadCsvCell(row, at, value));
            EXPECT_EQ(value, "x");
            // ReadCsvCell leaves at on the separator, not past it, so the caller steps over each
            // comma itself.
            ASSERT_EQ(row[at], ',');
            ++at;
            ASSERT_TRUE(ReadCsvCell(row, at, value));
            EXPECT_EQ(value, test.value);
            ASSERT_EQ(row[at], ',');
            ++at;
            ASSERT_TRUE(ReadCsvCell(row, at, value));
            EXPECT_EQ(value, "");
            // An empty cell just before CR LF reads as empty and leaves at on the CR.
            EXPECT_EQ(row.substr(at), "\r\n");
        }
    }
}

TEST(CsvCell, BadQuotesAreSaid) {
    struct Case {
        const char* text;
        bool good;
        std::size_t end;  // where the cell ends when it is good
    };
    // Good cases show the reader stopping right after the closing quote: at 5 for "a""", where the
    // comma follows, and at 3 for "a" before CR LF.
    const Case cases[] = {
        {"", true, 0},           {"abc", true, 3},       {"\"abc\"", true, 5},
        {"\"a\"\"\",", true, 5}, {"\"a\"\r\n", true, 3}, {"ab\"c", false, 0},  // a quote inside an unquoted cell
        {"\"abc", false, 0},                                                   // never closed
        {"\"a\"b,c", false, 0},                                                // text after the closing quote
        {"\"\"\"", false, 0},                                                  // a doubled quote, then no closing one
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text);
        std::size_t at = 0;
        std::string value;
        // At is checked only when reading succeeds.
        EXPECT_EQ(ReadCsvCell(test.text, at, value), test.good);
        if (test.good) {
            EXPECT_EQ(at, test.end);
        }
    }
    // A quote alone inside a quoted value's text stays a quote.
    EXPECT_EQ(CsvUnquoted("a\"b\"\"c"), "a\"b\"c");
}

}  // namespace
