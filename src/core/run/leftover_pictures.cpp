/*
 * Finds what a killed run left in its picture folder: entries shaped like the run's picture files
 * or item folders that no journalled record or failed picture mentions. ClearLeftoverPictures
 * joins the journal into one text, sorts each entry with PlainFile, PictureStem and ItemFolder,
 * then removes the unnamed ones, or only lists them when the run did not make the folder.
 */
#include "run/leftover_pictures.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform.h"
#include "web/text.h"

namespace tallowin {
namespace {

namespace fs = std::filesystem;

// True only for exactly `count` characters, each a digit or a letter a to f in either case.
bool HexDigits(std::string_view text, std::size_t count) {
    return text.size() == count && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

// A main or sale-property picture ("<32 hex>.tbi") or a description picture ("<16 hex>.<type>"); "" when the name
// is neither, else the part a record names it by.
std::string PictureStem(const std::string& name) {
    // The first dot splits the name, so "x.b.tbi" has the type "b.tbi" and fits neither shape; a
    // 16-digit stem with type "jpg" gives the stem, with "JPG" gives "".
    const std::size_t dot = name.find('.');
    if (dot == std::string::npos)
        return {};
    const std::string_view stem = std::string_view(name).substr(0, dot);
    const std::string_view type = std::string_view(name).substr(dot + 1);
    if (HexDigits(stem, 32) && type == "tbi")
        return std::string(stem);
    const bool typed = !type.empty() && type.size() <= 5 && std::all_of(type.begin(), type.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
    return HexDigits(stem, 16) && typed ? std::string(stem) : std::string();
}

// symlink_status does not follow links, so a link to a file is never plain; an error also gives
// false.
bool PlainFile(const fs::directory_entry& entry) {
    std::error_code error;
    return entry.symlink_status(error).type() == fs::file_type::regular;
}

// An item folder as the run makes it: description pictures and nothing else.
bool ItemFolder(const fs::directory_entry& entry) {
    std::error_code error;
    if (entry.symlink_status(error).type() != fs::file_type::directory)
        return false;
    fs::directory_iterator files(entry.path(), error);
    if (error)
        return false;
    // An empty directory still counts as an item folder; one link, subfolder or unshaped name
    // rules the whole folder out.
    for (const fs::directory_entry& file : files) {
        if (!PlainFile(file) || PictureStem(PathText(file.path().filename())).empty())
            return false;
    }
    return true;
}

std::string Named(const std::vector<std::string>& names) {
    // Twelve names give the first ten joined by "、" and then " 等".
    constexpr std::size_t kNamed = 10;
    std::string text;
    for (std::size_t i = 0; i < names.size() && i < kNamed; ++i)
        text += (i == 0 ? "" : "、") + names[i];
    return names.size() > kNamed ? text + " 等" : text;
}

}  // namespace

std::string ClearLeftoverPictures(const RecoveredRun& run) {
    // A missing name, a folder that is absent, a link or not a directory, or one that cannot be
    // listed all give "".
    if (run.path.packageName.empty())
        return {};
    const std::string folder = run.path.outputFolder + run.path.packageName;
    std::error_code error;
    if (fs::symlink_status(FilePath(folder), error).type() != fs::file_type::directory)
        return {};
    // Every name a record may hold: its picture entries, its description's local addresses, its failed pictures.
    std::string named;
    // Entries are matched by substring of this one text, so a stem found anywhere in any record
    // keeps its entry.
    for (const JournalEntry& entry : run.entries) {
        named += entry.record;
        for (const FailedPicture& picture : entry.failedPictures)
            named += "\n" + picture.file + "\n";
    }
    std::vector<std::string> files;
    std::vector<std::string> folders;
    std::vector<fs::path> leftovers;
    fs::directory_iterator entries(FilePath(folder), error);
    if (error)
        return {};
    for (const fs::directory_entry& entry : entries) {
        const std::string name = PathText(entry.path().filename());
        if (PlainFile(entry)) {
            const std::string stem = PictureStem(name);
            if (stem.empty() || named.find(stem) != std::string::npos)
                continue;
            files.push_back(name);
        } else if (ItemFolder(entry)) {
            // A file address writes "#" as "%23".
            if (named.find(name) != std::string::npos || named.find(ReplaceAll(name, "#", "%23")) != std::string::npos)
                continue;
            folders.push_back(name);
        } else {
            continue;
        }
        // Only unnamed picture files and item folders get here; other files, links and folders are
        // never touched.
        leftovers.push_back(entry.path());
    }
    if (leftovers.empty())
        return {};
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());
    std::vector<std::string> names = folders;
    names.insert(names.end(), files.begin(), files.end());
    const std::string counted = std::to_string(files.size()) + " 个图片文件和 " + std::to_string(folders.size()) +
                                " 个宝贝文件夹（程序退出时正在采集的宝贝留下的，没有记录用到它们）";
    // A folder the run did not make may hold another package's pictures under names no record here holds.
    if (!run.origin.madePictureFolder)
        return " 图片文件夹 " + folder + " 中有 " + counted + "；这个文件夹不是这次采集建立的，没有删除：" +
               Named(names) + "\r\n";
    // A failed removal is counted for the message and does not stop the others.
    int left = 0;
    for (const fs::path& path : leftovers) {
        std::error_code removeError;
        fs::remove_all(path, removeError);
        left += removeError ? 1 : 0;
    }
    return " 已从图片文件夹 " + folder + " 删除 " + counted + "：" + Named(names) +
           (left > 0 ? "；其中 " + std::to_string(left) + " 个删除失败" : std::string()) + "\r\n";
}

}  // namespace tallowin
