#pragma once
// A package file read back: the layout its header names and its record lines as written, for the commands that
// change a written package (a picture retry) or read what it holds.

#include <string>
#include <string_view>
#include <vector>

namespace tallowin {

struct PackageFile {
    int layout = 5;
    // UTF-8 record lines as the file holds them (CSV: quoted fields, quotes doubled), each closed by "\r\n".
    std::vector<std::string> records;

    // Header and records, UTF-8.
    std::string Text() const;
};

// Reads a GBK package file. False with a one-line reason when it cannot be read, does not begin with a layout's
// header, or a record is not well formed CSV.
bool ReadPackageFile(const std::string& path, PackageFile& package, std::string* error = nullptr);
// The same on the file's bytes.
bool ParsePackageBytes(std::string_view bytes, PackageFile& package, std::string* error = nullptr);

// A record line's field values (enclosing quotes removed, "" made one quote); false when the line is not well formed.
bool SplitRecord(std::string_view line, std::vector<std::string>& fields);

// Replaces one field of a record line with `value`, quoted; the other fields keep their bytes. False when the line
// is not well formed or has no such column.
bool ReplaceRecordField(std::string& line, std::size_t column, std::string_view value);

// The whole package as its GBK bytes (characters GBK cannot hold become "?").
std::string PackageFileBytes(const PackageFile& package);

}  // namespace tallowin
