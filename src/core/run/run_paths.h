#pragma once
// Where a run's package goes: the CSV path, its folder and the package name that names the picture folder.

#include <string>
#include <vector>

#include "listing/item_row.h"

namespace tallowin {

struct PackagePath {
    std::string csvPath;
    std::string outputFolder;  // ends with the separator
    std::string packageName;   // the picture folder is outputFolder + packageName
};

// desktop + "/Qiruvo生成数据包/csv" + seconds + ".csv"; the name is the file name up to its first ".".
PackagePath DefaultPackagePath(const std::string& desktopFolder, const std::string& unixSeconds);
// The folder of the default path; created when missing. False when it could not be made.
bool EnsureDefaultFolder(const std::string& desktopFolder);

// A path chosen with "更改": ".csv" appended when the path holds no "." at all; the name is the file name up
// to its last ".". An empty name means the path is unusable ("请检查文件名是否正确！").
PackagePath ChosenPackagePath(const std::string& chosen);

// The rows a run takes: every row with an item number, in list order.
std::vector<ItemRow> RowsWithNumber(const std::vector<ItemRow>& rows);

}  // namespace tallowin
