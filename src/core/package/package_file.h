#pragma once
// A package file read back: the layout its header names and its records, for the commands that change a written
// package (a picture retry) or read what it holds (the re-check). Sellers open packages in a spreadsheet program
// and save them again, so the file may be ours byte for byte or that program's: GBK or UTF-8 with a byte-order
// mark, CRLF or LF, quotes only where a value needs them, columns found by their header names. What such a program
// damages (an item number in scientific notation, its last digits cut) is named with its row, never trusted.

#include <string>
#include <string_view>
#include <vector>

namespace tallowin {

// A row of the file that is not taken as an item.
struct PackageRowProblem {
    int row = 0;             // as a spreadsheet numbers it: the header's rows count, the first row is 1
    int record = -1;         // its index among the records; -1 when it does not have the layout's columns
    std::string itemNumber;  // as the row holds it
    std::string title;       // as the row holds it
    std::string reason;      // in the seller's words, without the row
};

struct PackageFile {
    int layout = 5;
    // The file is this program's own bytes. When false, a spreadsheet program or a hand saved it again, and the
    // records below are its values in this program's own form.
    bool ownForm = true;
    // UTF-8 record lines in this program's own form (the layout's columns in order, quoted as written, quotes
    // doubled, each closed by "\r\n"): one per row that has the layout's columns.
    std::vector<std::string> records;
    std::vector<int> recordRows;      // the row of each record, numbered as PackageRowProblem::row
    std::vector<int> recordProblems;  // the entry of each record in `problems`, -1 when it has none
    // Rows whose values are not to be trusted, in file order: columns that are not the layout's (no record), no item
    // number, or one a spreadsheet program damaged (still a record, its values as they stand).
    std::vector<PackageRowProblem> problems;
    // Columns the layout does not have that hold a value in some row (their header name, or "第N列"): this
    // program's own form has no place for them.
    std::vector<std::string> strayColumns;

    // Header and records, UTF-8.
    std::string Text() const;
    // The problem of a record, or null.
    const PackageRowProblem* ProblemOf(std::size_t record) const;
};

// Reads a package file. False with a one-line reason when it cannot be read, its header is no layout's (a column
// missing or named twice), a quote is not closed or stands inside an unquoted value, its last row has no line end
// (the file may be cut), or more than a thousand rows have other faults. Rows with other faults are kept in
// `problems`.
bool ReadPackageFile(const std::string& path, PackageFile& package, std::string* error = nullptr);
// The same on the file's bytes; linear in their size, any bytes.
bool ParsePackageBytes(std::string_view bytes, PackageFile& package, std::string* error = nullptr);

// "数据包第 N 行：" and the reason.
std::string RowProblemText(const PackageRowProblem& problem);

// A record line's field values (enclosing quotes removed, "" made one quote); false when the line is not well formed.
bool SplitRecord(std::string_view line, std::vector<std::string>& fields);

// Replaces one field of a record line with `value`, quoted; the other fields keep their bytes. False when the line
// is not well formed or has no such column.
bool ReplaceRecordField(std::string& line, std::size_t column, std::string_view value);

// The whole package as its GBK bytes (characters GBK cannot hold become "?").
std::string PackageFileBytes(const PackageFile& package);

}  // namespace tallowin
