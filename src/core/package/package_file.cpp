#include "package/package_file.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "file_write.h"
#include "package/record_layout.h"
#include "web/codepage.h"
#include "web/csv_cell.h"

namespace tallowin {
namespace {

// The fields of a record line as [start, end) spans of their raw text, and their values when `values` is given;
// false when the line is not well formed.
bool FieldSpans(std::string_view line, std::vector<std::pair<std::size_t, std::size_t>>& spans,
                std::vector<std::string>* values = nullptr) {
    spans.clear();
    if (!line.ends_with("\r\n"))
        return false;
    // A line break inside the line ends a cell where only a comma may.
    const std::string_view body = line.substr(0, line.size() - 2);
    std::size_t at = 0;
    std::string value;
    while (true) {
        const std::size_t start = at;
        if (!ReadCsvCell(body, at, value))
            return false;
        spans.emplace_back(start, at);
        if (values)
            values->push_back(std::move(value));
        if (at == body.size())
            return true;
        if (body[at] != ',')
            return false;
        ++at;
    }
}

// One row of CSV text and where its raw text lies.
struct CsvRow {
    std::vector<std::string> fields;  // the first of them, as many as the reader was asked to keep
    std::size_t count = 0;            // fields in the row
    std::size_t filled = 0;           // fields that are not empty
    std::size_t start = 0;
    std::size_t end = 0;  // after its line end
    bool ended = false;   // closed by a line end, not by the end of the text
};

// Reads a package's text row by row, the way spreadsheet programs write CSV: a line ends with "\r\n", "\n" or "\r"
// outside quotes; a quoted value holds anything, its quotes doubled.
class CsvRows {
public:
    explicit CsvRows(std::string_view text) : text_(text) {}

    enum class Read { Row, End, BadQuote };

    // Keeps the first `keep` fields of the row: hostile rows of a million commas cost no more than their bytes.
    Read Next(CsvRow& row, std::size_t keep) {
        row.fields.clear();
        row.count = 0;
        row.filled = 0;
        row.start = at_;
        row.ended = false;
        if (at_ >= text_.size())
            return Read::End;
        ++number_;
        while (true) {
            std::string field;
            if (!ReadCsvCell(text_, at_, field))
                return Read::BadQuote;
            ++row.count;
            row.filled += field.empty() ? 0 : 1;
            if (row.fields.size() < keep)
                row.fields.push_back(std::move(field));
            if (at_ >= text_.size()) {
                row.end = at_;
                return Read::Row;
            }
            if (text_[at_] == ',') {
                ++at_;
                continue;
            }
            at_ += text_.substr(at_, 2) == "\r\n" ? 2 : 1;
            row.ended = true;
            row.end = at_;
            return Read::Row;
        }
    }

    // The row last read, numbered as a spreadsheet numbers it.
    int Number() const { return number_; }
    std::size_t At() const { return at_; }

private:
    std::string_view text_;
    std::size_t at_ = 0;
    int number_ = 0;
};

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

bool AllDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string RowText(int row) {
    return "数据包第 " + std::to_string(row) + " 行";
}

std::string Joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : "、") + part;
    return text;
}

// Where a layout keeps the item number: its first column, and in the 4.x layout the second copy and the item
// address, which is text a spreadsheet program leaves alone.
struct NumberColumns {
    std::size_t number = 0;
    std::size_t copy = 0;  // the number's second column (4.x), else `number`
    std::size_t link = 0;  // the item address (4.x), else `number`
};

NumberColumns NumberColumnsOf(int layout) {
    NumberColumns columns;
    columns.number = static_cast<std::size_t>(FieldColumn(layout, &ItemData::num_id));
    columns.copy = columns.link = columns.number;
    const std::vector<std::string_view> names = ColumnNames(layout, false);
    for (std::size_t i = 0; i < names.size() && NormalLayout(layout) == 4; ++i) {
        if (names[i] == "数字ID")
            columns.copy = i;
        else if (names[i] == "宝贝链接")
            columns.link = i;
    }
    return columns;
}

// The digits after "id=" in an item address.
std::string_view LinkNumber(std::string_view link) {
    const std::size_t id = link.find("id=");
    if (id == std::string_view::npos)
        return {};
    const std::string_view rest = link.substr(id + 3);
    return rest.substr(0, std::min(rest.find_first_not_of("0123456789"), rest.size()));
}

// A spreadsheet program keeps 15 significant digits, and one that showed the number as "6.10001E+11" saves those
// six digits followed by zeros: a long number ending in a run of zeros has probably lost its last digits.
bool LooksCut(std::string_view number) {
    const std::size_t digits = number.find_last_not_of('0') + 1;
    const std::size_t zeros = number.size() - digits;
    return (number.size() >= 12 && zeros >= 5) || (number.size() > 15 && zeros >= number.size() - 15);
}

// Why a record's item number is not to be trusted, "" when it is. `ownRow`: the row stands as this program wrote
// it, so no spreadsheet program has had its numbers.
std::string ItemNumberProblem(const std::vector<std::string>& fields, const NumberColumns& columns, bool ownRow) {
    const std::string& number = fields[columns.number];
    if (Trimmed(number).empty())
        return "没有宝贝编号";
    if (!AllDigits(number)) {
        if (number.find_first_of("eE") != std::string::npos &&
            number.find_first_not_of("0123456789.eE+-") == std::string::npos)
            return "宝贝编号 " + number + " 被表格软件写成了科学计数法，原来的编号已经丢失";
        return "宝贝编号 " + number + " 不是一串数字";
    }
    if (fields[columns.copy] != number)
        return "宝贝编号 " + number + " 与数字ID " + fields[columns.copy] + " 不一致";
    const std::string_view linked = LinkNumber(fields[columns.link]);
    if (columns.link != columns.number && !linked.empty() && linked != number)
        return "宝贝编号 " + number + " 与宝贝链接中的编号 " + std::string(linked) + " 不一致";
    if (!ownRow && LooksCut(number) && linked != number)
        return "宝贝编号 " + number + " 末尾是一串0，可能被表格软件截掉了数字";
    return {};
}

// The package's header: its layout and, for each of the layout's columns, the column of the file that holds it.
struct Header {
    int layout = 5;
    std::vector<std::size_t> columns;
    std::vector<std::string> names;  // the file's header names, trimmed
    std::vector<char> ours;          // per file column: one of the layout's
};

// Finds the layout's columns among `names`; "" or why not.
std::string MapColumns(Header& header) {
    const std::vector<std::string_view> wanted = ColumnNames(header.layout, header.layout == 5);
    std::unordered_map<std::string_view, std::size_t> index;
    for (std::size_t i = 0; i < wanted.size(); ++i)
        index.emplace(wanted[i], i);
    header.columns.assign(wanted.size(), std::string::npos);
    header.ours.assign(header.names.size(), 0);
    std::vector<std::string> twice;
    for (std::size_t j = 0; j < header.names.size(); ++j) {
        const auto found = index.find(header.names[j]);
        if (found == index.end())
            continue;
        header.ours[j] = 1;
        if (header.columns[found->second] != std::string::npos)
            twice.push_back(header.names[j]);
        else
            header.columns[found->second] = j;
    }
    if (!twice.empty())
        return "数据包的表头中有重复的列名：" + Joined(twice);
    std::vector<std::string> missing;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        if (header.columns[i] == std::string::npos)
            missing.emplace_back(wanted[i]);
    }
    if (missing.size() == wanted.size())
        return "不是淘宝助理数据包（第一行既不是“version 1.00”，也不是4.x的列名）";
    if (!missing.empty())
        return "数据包的表头缺少列：" + Joined(missing);
    return {};
}

std::vector<std::string> TrimmedNames(const std::vector<std::string>& fields) {
    std::vector<std::string> names;
    for (const std::string& field : fields)
        names.emplace_back(Trimmed(field));
    return names;
}

// Reads the header rows; "" or why the file is no package.
std::string ReadHeader(CsvRows& rows, Header& header) {
    // As wide as a spreadsheet can be.
    constexpr std::size_t kMostColumns = 16384;
    CsvRow row;
    const auto next = [&rows, &row]() -> std::string {
        const CsvRows::Read read = rows.Next(row, kMostColumns);
        if (read == CsvRows::Read::BadQuote)
            return RowText(rows.Number()) + "的引号不成对";
        if (read == CsvRows::Read::End || !row.ended)
            return "数据包的表头不完整";
        if (row.count > kMostColumns)
            return "数据包的表头列数太多";
        return {};
    };
    if (std::string problem = next(); !problem.empty())
        return problem;
    // "version 1.00" and as many commas as the program that saved it wrote.
    if (Trimmed(row.fields[0]) == "version 1.00" && row.filled == 1) {
        header.layout = 5;
        if (std::string problem = next(); !problem.empty())
            return problem;
        header.names = TrimmedNames(row.fields);
        if (std::string problem = MapColumns(header); !problem.empty())
            return problem;
        if (std::string problem = next(); !problem.empty())
            return problem;
        const std::vector<std::string_view> chinese = ColumnNames(5, false);
        for (std::size_t i = 0; i < chinese.size(); ++i) {
            if (header.columns[i] >= row.fields.size() || Trimmed(row.fields[header.columns[i]]) != chinese[i])
                return "数据包第 3 行不是5.x的中文列名";
        }
        return {};
    }
    header.layout = 4;
    header.names = TrimmedNames(row.fields);
    return MapColumns(header);
}

}  // namespace

std::string PackageFile::Text() const {
    std::string text = PackageHeader(layout);
    for (const std::string& record : records)
        text += record;
    return text;
}

const PackageRowProblem* PackageFile::ProblemOf(std::size_t record) const {
    if (record >= recordProblems.size() || recordProblems[record] < 0)
        return nullptr;
    return &problems[static_cast<std::size_t>(recordProblems[record])];
}

bool ParsePackageBytes(std::string_view bytes, PackageFile& package, std::string* error) {
    package = PackageFile{};
    const auto fail = [error](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    // Excel's "CSV UTF-8" marks its text; its plain "CSV" on Chinese Windows is GBK, as the program writes.
    const bool marked = bytes.starts_with("\xEF\xBB\xBF");
    const std::string text = marked ? Utf8BytesToText(bytes.substr(3)) : GbkToUtf8(bytes);
    CsvRows rows(text);
    Header header;
    if (std::string problem = ReadHeader(rows, header); !problem.empty())
        return fail(problem);
    package.layout = header.layout;
    package.ownForm = !marked && std::string_view(text).substr(0, rows.At()) == PackageHeader(header.layout);
    const std::size_t lastColumn = *std::max_element(header.columns.begin(), header.columns.end());
    const NumberColumns numberColumns = NumberColumnsOf(header.layout);
    const std::size_t titleColumn =
        header.columns[static_cast<std::size_t>(FieldColumn(header.layout, &ItemData::title))];
    // Each problem is kept with its row; a file of nothing but broken rows is refused instead of held many times
    // over, and a package with so many is no package to check.
    constexpr std::size_t kMostProblems = 1000;
    const auto tooMany = [&package, &fail]() {
        return fail("数据包中读不出的行超过 " + std::to_string(kMostProblems) + " 行，例如" +
                    RowProblemText(package.problems.front()));
    };
    std::vector<char> strayNamed(header.names.size(), 0);
    std::vector<std::string> fields(header.columns.size());
    CsvRow row;
    while (true) {
        const CsvRows::Read read = rows.Next(row, header.names.size());
        if (read == CsvRows::Read::End)
            break;
        if (read == CsvRows::Read::BadQuote)
            return fail(RowText(rows.Number()) + "的引号不成对");
        // A row of empty cells holds no item.
        if (row.filled == 0) {
            package.ownForm = false;
            continue;
        }
        if (!row.ended)
            return fail(RowText(rows.Number()) + "没有换行就结束了，数据包可能不完整");
        PackageRowProblem problem;
        problem.row = rows.Number();
        if (row.count > header.names.size() || row.count <= lastColumn) {
            problem.title = titleColumn < row.fields.size() ? row.fields[titleColumn] : "";
            problem.reason = "有 " + std::to_string(row.count) + " 列，表头有 " + std::to_string(header.names.size()) +
                             " 列，这一行的值与列对不上";
            package.problems.push_back(std::move(problem));
            package.ownForm = false;
            if (package.problems.size() > kMostProblems)
                return tooMany();
            continue;
        }
        for (std::size_t i = 0; i < fields.size(); ++i)
            fields[i] = row.fields[header.columns[i]];
        for (std::size_t j = 0; j < row.fields.size(); ++j) {
            if (header.ours[j] || row.fields[j].empty() || strayNamed[j])
                continue;
            strayNamed[j] = 1;
            package.strayColumns.push_back(header.names[j].empty() ? "第" + std::to_string(j + 1) + "列"
                                                                   : header.names[j]);
        }
        std::string record = PackageFileRecord(fields, header.layout);
        const bool ownRow = !marked && std::string_view(text).substr(row.start, row.end - row.start) == record;
        package.ownForm = package.ownForm && ownRow;
        problem.reason = ItemNumberProblem(fields, numberColumns, ownRow);
        package.recordProblems.push_back(-1);
        if (!problem.reason.empty()) {
            problem.record = static_cast<int>(package.records.size());
            problem.itemNumber = fields[numberColumns.number];
            problem.title = fields[static_cast<std::size_t>(FieldColumn(header.layout, &ItemData::title))];
            package.recordProblems.back() = static_cast<int>(package.problems.size());
            package.problems.push_back(std::move(problem));
            if (package.problems.size() > kMostProblems)
                return tooMany();
        }
        package.records.push_back(std::move(record));
        package.recordRows.push_back(rows.Number());
    }
    package.ownForm = package.ownForm && package.strayColumns.empty();
    return true;
}

std::string RowProblemText(const PackageRowProblem& problem) {
    return RowText(problem.row) + "：" + problem.reason;
}

bool ReadPackageFile(const std::string& path, PackageFile& package, std::string* error) {
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) {
        if (error)
            *error = "无法读取数据包 " + path;
        return false;
    }
    if (!ParsePackageBytes(bytes, package, error)) {
        if (error)
            *error += "：" + path;
        return false;
    }
    return true;
}

bool SplitRecord(std::string_view line, std::vector<std::string>& fields) {
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    fields.clear();
    if (FieldSpans(line, spans, &fields))
        return true;
    fields.clear();
    return false;
}

bool ReplaceRecordField(std::string& line, std::size_t column, std::string_view value) {
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    if (!FieldSpans(line, spans) || column >= spans.size())
        return false;
    std::string quoted;
    AppendCsvCell(quoted, value, true);
    line.replace(spans[column].first, spans[column].second - spans[column].first, quoted);
    return true;
}

std::string PackageFileBytes(const PackageFile& package) {
    return Utf8ToGbk(package.Text(), '?');
}

}  // namespace tallowin
