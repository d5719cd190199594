#include "run/picture_retry.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include "collector/picture_files.h"
#include "collector/pictures.h"
#include "file_write.h"
#include "package/package_check.h"
#include "package/package_file.h"
#include "package/record_layout.h"
#include "platform.h"
#include "run/run_paths.h"
#include "web/codepage.h"

namespace tallowin {
namespace {

bool IsHexName(const std::string& name) {
    if (name.size() != 32)
        return false;
    for (const char c : name) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

// A list is our own file, but it is read from disk: a name in it never leads out of the picture folder.
bool StaysInPictureFolder(const FailedPicture& picture) {
    if (picture.kind == PictureKind::Main || picture.kind == PictureKind::Sale)
        return IsHexName(picture.file);
    return ItemFolderName(picture.file) == picture.file;
}

// The description column of a picture kind, -1 for main and sale-property pictures or a layout without it.
int DescriptionColumn(int packageLayout, PictureKind kind) {
    if (kind == PictureKind::Description)
        return FieldColumn(packageLayout, &ItemData::description);
    if (kind == PictureKind::MobileDescription)
        return FieldColumn(packageLayout, &ItemData::wireless_desc);
    return -1;
}

// The records of `package` with each fetched description picture named by its file. The count of records changed.
int RewriteRecords(PackageFile& package,
                   const std::map<std::pair<std::string, int>, std::vector<AddressReplacement>>& replacements) {
    const int numberColumn = FieldColumn(package.layout, &ItemData::num_id);
    int rewritten = 0;
    std::vector<std::string> fields;
    for (std::string& record : package.records) {
        if (!SplitRecord(record, fields) || numberColumn < 0 || static_cast<std::size_t>(numberColumn) >= fields.size())
            continue;
        const std::string number = fields[static_cast<std::size_t>(numberColumn)];
        bool changed = false;
        for (const auto& [key, list] : replacements) {
            if (key.first != number || key.second < 0 || static_cast<std::size_t>(key.second) >= fields.size())
                continue;
            const std::string& before = fields[static_cast<std::size_t>(key.second)];
            const std::string after = ReplacePictureAddresses(before, list);
            if (after != before && ReplaceRecordField(record, static_cast<std::size_t>(key.second), after)) {
                fields[static_cast<std::size_t>(key.second)] = after;
                changed = true;
            }
        }
        rewritten += changed ? 1 : 0;
    }
    return rewritten;
}

// The list was written for this package: its folder line names this package's picture folder, or a folder of the
// same name (the package and its folder moved or copied together). Its pictures go into the package's own folder
// all the same, never where the line points.
bool ListOfPackage(std::string_view listFolder, const std::string& packageName) {
    while (!listFolder.empty() && (listFolder.back() == '/' || listFolder.back() == '\\'))
        listFolder.remove_suffix(1);
    const std::size_t separator = listFolder.find_last_of("/\\");
    return listFolder.substr(separator == std::string_view::npos ? 0 : separator + 1) == packageName;
}

// The first item of the list that the package holds no record of; "" when it holds them all.
std::string ItemNotInPackage(const FailedPictureList& list, const PackageFile& package) {
    const int numberColumn = FieldColumn(package.layout, &ItemData::num_id);
    std::set<std::string> numbers;
    std::vector<std::string> fields;
    for (const std::string& record : package.records) {
        if (numberColumn >= 0 && SplitRecord(record, fields) && static_cast<std::size_t>(numberColumn) < fields.size())
            numbers.insert(fields[static_cast<std::size_t>(numberColumn)]);
    }
    for (const FailedPicture& picture : list.pictures) {
        if (numbers.count(picture.itemNumber) == 0)
            return picture.itemNumber.empty() ? "（无编号）" : picture.itemNumber;
    }
    return {};
}

// What a rewrite in this program's own form would lose of a package a spreadsheet program saved: rows that do not
// have the layout's columns and columns the layout does not have. "" when nothing.
std::string LostInOwnForm(const PackageFile& package) {
    std::string lost;
    for (const PackageRowProblem& problem : package.problems) {
        if (problem.record < 0)
            lost += (lost.empty() ? "" : "；") + RowProblemText(problem);
    }
    for (const std::string& column : package.strayColumns)
        lost += (lost.empty() ? "" : "；") + ("列“" + column + "”不是数据包的列");
    for (std::size_t i = 0; i < package.records.size() && !package.ownForm; ++i) {
        if (!FitsGbk(package.records[i])) {
            lost += (lost.empty() ? "" : "；") +
                    ("数据包第 " + std::to_string(package.recordRows[i]) + " 行有GBK无法表示的字符");
            break;
        }
    }
    return lost;
}

bool NamesDescriptionPictures(const FailedPictureList& list) {
    return std::any_of(list.pictures.begin(), list.pictures.end(), [](const FailedPicture& picture) {
        return picture.kind == PictureKind::Description || picture.kind == PictureKind::MobileDescription;
    });
}

std::string RecordsText(const PackageFile& package) {
    std::string text;
    for (const std::string& record : package.records)
        text += record;
    return text;
}

}  // namespace

bool ReadFailedPictureList(const std::string& csvPath, FailedPictureList& list, std::string* error) {
    list = FailedPictureList{};
    const std::string path = FailedPicturesPathFor(csvPath);
    std::error_code ignored;
    if (!std::filesystem::exists(FilePath(path), ignored))
        return true;
    std::string text;
    if (!ReadWholeFile(path, text)) {
        if (error)
            *error = "无法读取失败图片列表 " + path;
        return false;
    }
    if (!ParseFailedPictureList(text, list, error)) {
        if (error)
            *error += "：" + path;
        return false;
    }
    return true;
}

PictureRetryResult RetryFailedPictures(const std::string& csvPath, PageRequests& requests, const Endpoints& endpoints,
                                       const CancelHook& cancel,
                                       const std::function<void(const std::string& line)>& log) {
    PictureRetryResult result;
    FailedPictureList list;
    if (!ReadFailedPictureList(csvPath, list, &result.error))
        return result;
    if (list.pictures.empty()) {
        result.done = true;
        log(" 数据包 " + csvPath + " 没有下载失败的图片\r\n");
        return result;
    }
    PackageFile package;
    if (!ReadPackageFile(csvPath, package, &result.error))
        return result;
    const PackagePath own = ChosenPackagePath(csvPath);
    const std::string pictureFolder = own.outputFolder + own.packageName;
    if (!ListOfPackage(list.pictureFolder, own.packageName)) {
        result.error = "失败图片列表不是这个数据包的（列表写的图片文件夹是 " + list.pictureFolder +
                       "，这个数据包的图片文件夹是 " + pictureFolder + "），没有下载任何图片：" +
                       FailedPicturesPathFor(csvPath);
        return result;
    }
    if (const std::string stranger = ItemNotInPackage(list, package); !stranger.empty()) {
        result.error = "失败图片列表中的宝贝 " + stranger +
                       " 不在这个数据包中，列表不是这个数据包的，没有下载任何图片：" + FailedPicturesPathFor(csvPath);
        return result;
    }
    // A description picture that comes is named in its record, and a package a spreadsheet program saved is then
    // written again in this program's own form: only when that keeps every value.
    if (const std::string lost = LostInOwnForm(package); !lost.empty() && NamesDescriptionPictures(list)) {
        result.error = "数据包被表格软件另存过，改写它会丢掉以下内容，没有下载任何图片：" + lost + "：" + csvPath;
        return result;
    }
    list.pictureFolder = pictureFolder;

    StageContext context{requests, endpoints, OptionSnapshot{}, cancel, log};
    context.pictureFolder = pictureFolder;
    context.packageLayout = package.layout;
    std::map<std::pair<std::string, int>, std::vector<AddressReplacement>> replacements;
    const std::string count = "/" + std::to_string(list.pictures.size());
    for (std::size_t i = 0; i < list.pictures.size(); ++i) {
        FailedPicture picture = list.pictures[i];
        if (cancel && cancel()) {
            result.stillFailed.insert(result.stillFailed.end(), list.pictures.begin() + static_cast<long>(i),
                                      list.pictures.end());
            break;
        }
        const std::string which = " 重新下载第 " + std::to_string(i + 1) + count + " 张图片（宝贝 " +
                                  picture.itemNumber + " " + std::string(PictureKindText(picture.kind)) + "）：";
        if (!StaysInPictureFolder(picture)) {
            picture.reason = "失败图片列表中的文件名不对";
            log(which + picture.reason + "\r\n");
            result.stillFailed.push_back(std::move(picture));
            continue;
        }
        const PictureAgain again = FetchPictureAgain(picture, context);
        if (!again.fetched) {
            picture.reason = again.failure;
            log(which + "仍然失败，" + again.failure + " " + picture.address + "\r\n");
            result.stillFailed.push_back(std::move(picture));
            continue;
        }
        ++result.fetched;
        log(which + "成功\r\n");
        const int column = DescriptionColumn(package.layout, picture.kind);
        if (column >= 0)
            replacements[{picture.itemNumber, column}].push_back({again.address, again.reference});
    }

    if (!replacements.empty()) {
        const PackageCheck before = CheckPackageRecords(RecordsText(package), package.layout, pictureFolder);
        result.recordsRewritten = RewriteRecords(package, replacements);
        if (result.recordsRewritten > 0) {
            const PackageCheck after = CheckPackageRecords(RecordsText(package), package.layout, pictureFolder);
            // A rewrite never makes a record worse than it was; if it would, the package stays as it is.
            if (after.wrongColumnCount > before.wrongColumnCount || after.unbalancedQuotes > before.unbalancedQuotes) {
                result.error = "改写后的数据包没有通过检查，数据包没有改动：" + csvPath;
                return result;
            }
            if (const std::string summary = PackageCheckSummary(after); !summary.empty())
                log(summary);
            std::string error;
            if (!WriteFileAtomically(csvPath, PackageFileBytes(package), &error)) {
                result.error = "数据包写入失败：" + error;
                return result;
            }
            log(" 已改写数据包中 " + std::to_string(result.recordsRewritten) + " 条记录：" + csvPath + "\r\n");
            if (!package.ownForm)
                log(" 数据包曾被表格软件另存，已按本程序的格式整个重写，其中的值不变\r\n");
        }
    }

    // After the package: a crash in between leaves a list of pictures that are there, and fetching them once more
    // changes nothing.
    const std::string listPath = FailedPicturesPathFor(csvPath);
    if (result.stillFailed.empty()) {
        std::error_code ignored;
        std::filesystem::remove(FilePath(listPath), ignored);
    } else {
        list.pictures = result.stillFailed;
        std::string error;
        if (!WriteFileAtomically(listPath, FailedPictureListText(list), &error)) {
            result.error = "失败图片列表写入失败：" + error;
            return result;
        }
    }
    log(" 重新下载失败的图片：" + std::to_string(result.fetched) + " 张成功，" +
        std::to_string(result.stillFailed.size()) + " 张仍然失败\r\n");
    result.done = true;
    return result;
}

}  // namespace tallowin
