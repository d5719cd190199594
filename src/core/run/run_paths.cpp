#include "run/run_paths.h"

#include <filesystem>

#include "run/run_texts.h"

namespace tallowin {
namespace {

#ifdef _WIN32
constexpr const char* kSeparators = "\\/";
constexpr char kSeparator = '\\';
#else
constexpr const char* kSeparators = "/";
constexpr char kSeparator = '/';
#endif

std::string WithSeparator(const std::string& folder) {
    if (folder.empty() || std::string(kSeparators).find(folder.back()) != std::string::npos)
        return folder;
    return folder + kSeparator;
}

// Splits at the last separator: the folder keeps it, the file name follows it.
void SplitFolder(const std::string& path, PackagePath& out, std::string& fileName) {
    const std::size_t last = path.find_last_of(kSeparators);
    out.outputFolder = last == std::string::npos ? std::string() : path.substr(0, last + 1);
    fileName = last == std::string::npos ? path : path.substr(last + 1);
}

}  // namespace

PackagePath DefaultPackagePath(const std::string& desktopFolder, const std::string& unixSeconds) {
    PackagePath result;
    result.csvPath =
        WithSeparator(desktopFolder) + std::string(kDefaultFolderName) + kSeparator + "csv" + unixSeconds + ".csv";
    std::string fileName;
    SplitFolder(result.csvPath, result, fileName);
    result.packageName = fileName.substr(0, fileName.find('.'));
    return result;
}

bool EnsureDefaultFolder(const std::string& desktopFolder) {
    std::error_code error;
    const std::filesystem::path folder =
        std::filesystem::path(WithSeparator(desktopFolder) + std::string(kDefaultFolderName));
    // A desktop folder need not exist on Linux accounts; the package folder is made with it then.
    std::filesystem::create_directories(folder, error);
    return std::filesystem::is_directory(folder, error);
}

PackagePath ChosenPackagePath(const std::string& chosen) {
    PackagePath result;
    result.csvPath = chosen.find('.') == std::string::npos ? chosen + ".csv" : chosen;
    std::string fileName;
    SplitFolder(result.csvPath, result, fileName);
    const std::size_t dot = fileName.rfind('.');
    result.packageName = dot == std::string::npos ? fileName : fileName.substr(0, dot);
    return result;
}

std::vector<ItemRow> RowsWithNumber(const std::vector<ItemRow>& rows) {
    std::vector<ItemRow> kept;
    kept.reserve(rows.size());
    for (const ItemRow& row : rows) {
        if (!row.id.empty())
            kept.push_back(row);
    }
    return kept;
}

}  // namespace tallowin
