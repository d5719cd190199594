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

// A path chosen with "更改" or typed into the box: ".csv" appended when the file name holds no "."; the name is the
// file name up to its last ".". An empty name means the path is unusable ("请检查文件名是否正确！").
PackagePath ChosenPackagePath(const std::string& chosen);

// Checks, before a run from the window starts, that its package and picture folder can go there: a whole path (not
// one relative to wherever the program was started), neither the file nor the picture folder taken by something
// else, and the folder made when missing and able to take a new file. "" when all is well, else a one-line reason
// naming the path.
std::string PreparePackagePath(const PackagePath& package);

// The files a command-line run reads and writes.
struct CollectPaths {
    std::string list;    // the file read: the list, or the package a re-check reads
    std::string out;     // as given; `package` is what ChosenPackagePath made of it; empty: no package (a re-check)
    std::string failed;  // empty: no failed list
    std::string report;  // empty: no report of the items
    std::string library = {};          // empty: the run directory's, which no other argument can name
    const char* listLabel = "--list";  // the option that named `list`
};

// Checks, before anything is fetched, that the package, its picture folder, the failed list and the report can go
// where they are asked to: no output is a folder or a device, pipe or other non-regular file, no two of the files
// (the library among them, and the picture folder) are one, and each output folder exists or is made and takes a
// new file. "" when all is well, else a one-line reason; nothing is made unless every path passed the checks that need
// no folder.
std::string PrepareOutputPaths(const CollectPaths& paths, const PackagePath& package);

// The rows a run takes: every row with an item number, in list order.
std::vector<ItemRow> RowsWithNumber(const std::vector<ItemRow>& rows);
// The log message (without the time stamp) for rows left out for want of an item number.
std::string RowsWithoutNumberMessage(int rows);

}  // namespace tallowin
