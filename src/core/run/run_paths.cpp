/*
 * Checks and builds the paths a run writes to, before anything is fetched. DefaultPackagePath and
 * ChosenPackagePath make a PackagePath by splitting a CSV path at its last separator into folder
 * and file name, and take the package name from the file name. PreparePackagePath (the window) and
 * PrepareOutputPaths (the command line) then check those paths and return a one-line reason, or an
 * empty string when all is well. Both run the checks that only compare or read status first. Only
 * after those pass does MakeWritableFolder create missing folders and write and remove a probe
 * file.
 */
#include "run/run_paths.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform.h"
#include "run/run_texts.h"

namespace tallowin {
namespace {

#ifdef _WIN32
// On Windows both slashes count when a path is split, but new paths are built with the backslash.
constexpr const char* kSeparators = "\\/";
constexpr char kSeparator = '\\';
#else
constexpr const char* kSeparators = "/";
constexpr char kSeparator = '/';
#endif

// Adds one separator unless the folder already ends in one, e.g. "C:\Users\a" becomes
// "C:\Users\a\". An empty folder stays empty, so the result is a relative name.
std::string WithSeparator(const std::string& folder) {
    if (folder.empty() || std::string(kSeparators).find(folder.back()) != std::string::npos)
        return folder;
    return folder + kSeparator;
}

// Splits at the last separator: the folder keeps it, the file name follows it.
void SplitFolder(const std::string& path, PackagePath& out, std::string& fileName) {
    // "/home/u/out/p.csv" gives outputFolder "/home/u/out/" and file name "p.csv". With no
    // separator the folder is empty and the whole path is the file name.
    const std::size_t last = path.find_last_of(kSeparators);
    out.outputFolder = last == std::string::npos ? std::string() : path.substr(0, last + 1);
    fileName = last == std::string::npos ? path : path.substr(last + 1);
}

namespace fs = std::filesystem;

// One file by identity when both exist, else by the normal form of their absolute paths.
bool SamePath(const std::string& a, const std::string& b) {
    std::error_code error;
    const fs::path first = FilePath(a);
    const fs::path second = FilePath(b);
    // fs::equivalent needs both paths to exist. When either is missing or the comparison fails,
    // the lexical comparison below decides.
    if (fs::exists(first, error) && fs::exists(second, error)) {
        const bool same = fs::equivalent(first, second, error);
        if (!error)
            return same;
    }
    // weakly_canonical resolves the existing part of the path and keeps the rest as written. A
    // trailing separator leaves an empty file name, so the parent is taken and "a/b/" equals
    // "a/b".
    const auto normal = [](const fs::path& path) {
        std::error_code ignored;
        fs::path full = fs::weakly_canonical(fs::absolute(path, ignored), ignored).lexically_normal();
        return full.has_filename() ? full : full.parent_path();
    };
    return normal(first) == normal(second);
}

// Why an existing path cannot be written as a file; "" when it can (or does not exist).
std::string NotAFile(const std::string& label, const std::string& path) {
    std::error_code error;
    // A status error leaves the status unknown, which fs::exists counts as missing, so such a path
    // passes this check.
    const fs::file_status status = fs::status(FilePath(path), error);
    if (!fs::exists(status))
        return {};
    if (fs::is_directory(status))
        return label + " 是一个文件夹：" + path;
    if (!fs::is_regular_file(status))
        return label + " 不是普通文件（设备、管道等）：" + path;
    return {};
}

// Why the picture folder cannot be made: a file stands where it goes. "" when it can.
std::string PictureFolderTaken(const std::string& pictures) {
    std::error_code error;
    // Only an existing non-folder blocks. A missing path or an existing folder passes.
    if (fs::exists(FilePath(pictures), error) && !fs::is_directory(FilePath(pictures), error))
        return "数据包的图片文件夹已是一个文件：" + pictures;
    return {};
}

fs::path FolderOf(const std::string& path) {
    const fs::path folder = FilePath(path).parent_path();
    // A bare file name has no parent, so its folder is the current one.
    return folder.empty() ? fs::path(".") : folder;
}

// Makes the folder of `path` when missing and proves a new file can be made in it.
std::string MakeWritableFolder(const std::string& label, const std::string& path) {
    std::string unusable;
    // An empty result from FilePath means the text is no usable path, and `unusable` holds why.
    if (FilePath(path, &unusable).empty())
        return label + " 无法使用：" + path + "（" + unusable + "）";
    const fs::path folder = FolderOf(path);
    std::error_code error;
    if (!fs::exists(folder, error)) {
        // create_directories makes every missing level. A path that exists but is not a folder is
        // caught by the next check.
        fs::create_directories(folder, error);
        if (error)
            return label + " 的文件夹无法创建：" + PathText(folder) + "（" + error.message() + "）";
    }
    if (!fs::is_directory(folder, error))
        return label + " 的文件夹不是文件夹：" + PathText(folder);
    // The probe name joins a steady-clock count and a process-wide counter, so repeated or
    // concurrent probes in this process get different names. Actually opening a new file, not only
    // reading permissions, shows that the folder takes one; the probe is removed again at once.
    static std::atomic<unsigned> counter{0};
    const std::string probe = PathText(folder / ".tallowin-probe-") +
                              std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000007) +
                              "-" + std::to_string(counter++);
    std::string reason;
    std::FILE* file = OpenFile(probe, "wbx", &reason);
    if (!file)
        return label + " 的文件夹不能写入：" + PathText(folder) + "（" + reason + "）";
    std::fclose(file);
    fs::remove(FilePath(probe), error);
    return {};
}

}  // namespace

std::string PrepareOutputPaths(const CollectPaths& paths, const PackagePath& package) {
    // A re-check gives no --out and writes no package, so the CSV and its picture folder stay out
    // of every check below.
    const bool withPackage = !paths.out.empty();
    const std::string pictures = package.outputFolder + package.packageName;
    // Each entry holds references into `paths` and `package`, which outlive the vector.
    struct Named {
        const char* label;
        const std::string& path;
    };
    // The list comes first. It is only read, so it takes part in the sameness checks but not in
    // the file-kind or folder checks.
    std::vector<Named> files = {{paths.listLabel, paths.list}};
    if (withPackage)
        files.push_back({"--out", package.csvPath});
    if (!paths.failed.empty())
        files.push_back({"--failed", paths.failed});
    if (!paths.report.empty())
        files.push_back({"--report", paths.report});
    if (!paths.library.empty())
        files.push_back({"--library", paths.library});
    // Each pair is compared once, and the reason names the later option first, e.g. --failed equal
    // to --out gives "--failed 与 --out …".
    for (std::size_t i = 0; i < files.size(); ++i) {
        for (std::size_t k = i + 1; k < files.size(); ++k) {
            if (SamePath(files[i].path, files[k].path))
                return std::string(files[k].label) + " 与 " + files[i].label + " 是同一个文件：" + files[k].path;
        }
        // i > 0 skips the list. With --out /x/pkg, the CSV is /x/pkg.csv and the picture folder is
        // /x/pkg, so --failed /x/pkg is refused here.
        if (withPackage && i > 0 && SamePath(files[i].path, pictures))
            return std::string(files[i].label) + " 与数据包的图片文件夹是同一个路径：" + pictures +
                   "（请给 --out 一个带扩展名的文件名，如 .csv）";
    }
    // When ".csv" was appended, the typed name is the picture folder's path (--out /x/items gives
    // /x/items.csv and folder /x/items). The loop above never compares the picture folder with the
    // list, so this check does.
    if (withPackage && paths.out != package.csvPath && SamePath(paths.out, paths.list))
        return "--out 与 " + std::string(paths.listLabel) + " 是同一个文件：" + paths.out;

    // Both the typed --out and its CSV form are checked, so an existing folder at the typed name
    // is refused too. The library is not checked here.
    for (const std::string& reason : {withPackage ? NotAFile("--out", paths.out) : std::string(),
                                      withPackage ? NotAFile("--out", package.csvPath) : std::string(),
                                      paths.failed.empty() ? std::string() : NotAFile("--failed", paths.failed),
                                      paths.report.empty() ? std::string() : NotAFile("--report", paths.report)}) {
        if (!reason.empty())
            return reason;
    }
    if (std::string reason = withPackage ? PictureFolderTaken(pictures) : std::string(); !reason.empty())
        return reason;

    // From here on, folders may be created. Each output's folder is made in turn, and the first
    // failure returns, leaving any folders made before it in place.
    if (withPackage) {
        if (std::string reason = MakeWritableFolder("--out", package.csvPath); !reason.empty())
            return reason;
    }
    if (!paths.failed.empty()) {
        if (std::string reason = MakeWritableFolder("--failed", paths.failed); !reason.empty())
            return reason;
    }
    if (!paths.report.empty()) {
        if (std::string reason = MakeWritableFolder("--report", paths.report); !reason.empty())
            return reason;
    }
    return {};
}

PackagePath DefaultPackagePath(const std::string& desktopFolder, const std::string& unixSeconds) {
    PackagePath result;
    // With seconds "123" the file is "<desktop>/<kDefaultFolderName>/csv123.csv". The first "."
    // then starts the extension, giving the name "csv123".
    result.csvPath =
        WithSeparator(desktopFolder) + std::string(kDefaultFolderName) + kSeparator + "csv" + unixSeconds + ".csv";
    std::string fileName;
    SplitFolder(result.csvPath, result, fileName);
    result.packageName = fileName.substr(0, fileName.find('.'));
    return result;
}

bool EnsureDefaultFolder(const std::string& desktopFolder) {
    std::error_code error;
    // Errors from create_directories are ignored: only the is_directory check decides, so a folder
    // that already exists counts as success.
    const std::filesystem::path folder = FilePath(WithSeparator(desktopFolder) + std::string(kDefaultFolderName));
    // A desktop folder need not exist on Linux accounts; the package folder is made with it then.
    std::filesystem::create_directories(folder, error);
    return std::filesystem::is_directory(folder, error);
}

PackagePath ChosenPackagePath(const std::string& chosen) {
    PackagePath result;
    std::string fileName;
    SplitFolder(chosen, result, fileName);
    // A full stop in a folder's name is no extension: without one the file would take its picture folder's path.
    result.csvPath = fileName.find('.') == std::string::npos ? chosen + ".csv" : chosen;
    // The file name gets the same suffix, so the name below is cut at the appended extension.
    if (result.csvPath != chosen)
        fileName += ".csv";
    // The name is cut at the last dot: "a.b.csv" gives "a.b". A path ending in a separator becomes
    // ".csv" and gives an empty name, which PreparePackagePath refuses.
    const std::size_t dot = fileName.rfind('.');
    result.packageName = fileName.substr(0, dot);
    return result;
}

std::string PreparePackagePath(const PackagePath& package) {
    const std::string& csv = package.csvPath;
    if (package.packageName.empty())
        return std::string(kBadFileNameMessage) + (csv.empty() ? "（保存路径是空的）" : "：" + csv);
    std::string unusable;
    const fs::path path = FilePath(csv, &unusable);
    if (path.empty())
        return "保存路径无法使用：" + csv + "（" + unusable + "）";
    // A bare name would land in whatever folder the program was started from.
    if (!path.is_absolute())
        return "保存路径不是完整的路径：" + csv + "（要从盘符或根文件夹写起）";
    // The checks that create nothing come first, so a refused path makes no folder.
    if (std::string reason = NotAFile("保存路径", csv); !reason.empty())
        return reason;
    if (std::string reason = PictureFolderTaken(package.outputFolder + package.packageName); !reason.empty())
        return reason;
    return MakeWritableFolder("保存路径", csv);
}

std::vector<ItemRow> RowsWithNumber(const std::vector<ItemRow>& rows) {
    std::vector<ItemRow> kept;
    kept.reserve(rows.size());
    for (const ItemRow& row : rows) {
        // Rows with an empty id are dropped, and the kept rows stay in list order.
        if (!row.id.empty())
            kept.push_back(row);
    }
    return kept;
}

std::string RowsWithoutNumberMessage(int rows) {
    // The message ends in "\r\n", so it forms a whole line as it stands.
    return "  有 " + std::to_string(rows) + " 个宝贝没有宝贝ID，已跳过\r\n";
}

}  // namespace tallowin
