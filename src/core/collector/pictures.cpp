#include "collector/pictures.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "collector/answers.h"
#include "collector/open_platform.h"
#include "collector/page_scanners.h"
#include "collector/picture_failures.h"
#include "collector/picture_files.h"
#include "file_write.h"
#include "web/bytes.h"
#include "web/curl_transfer.h"
#include "web/limits.h"
#include "web/md5.h"
#include "web/regex.h"
#include "web/text.h"

namespace tallowin {
namespace {

// The run's stop hook, plus the overall time limit that the picture request itself lacks.
CancelHook PictureHook(const StageContext& context) {
    const auto deadline = std::chrono::steady_clock::now() + kPictureTimeLimit;
    return [cancel = context.cancel, deadline] {
        return (cancel && cancel()) || std::chrono::steady_clock::now() >= deadline;
    };
}

bool Stopped(const StageContext& context) {
    return context.cancel && context.cancel();
}

// A downloaded picture, or none; `tooLarge` when it passed the picture size limit and was refused; `failure` says
// why it is no picture ("" when it is one).
struct Picture {
    std::string bytes;
    bool tooLarge = false;
    std::string failure;
};

// Why the picture is none, from its bytes and from what the thread's last request came to when it went through the
// network (a test's fake does not).
void JudgePicture(Picture& picture, int requestsBefore) {
    const TransferTally& transfers = ThisThreadTransfers();
    const TransferTally* transfer = transfers.requests > requestsBefore ? &transfers : nullptr;
    const std::size_t limit = CurrentSizeLimits().maxPictureBytes;
    if (picture.tooLarge)
        picture.failure = "图片超过大小限制";
    else if (PictureFailed(picture.bytes, limit) || (transfer != nullptr && transfer->lastHttpStatus >= 400))
        picture.failure = PictureFailureReason(picture.bytes, limit, transfer);
}

Picture VisitPicture(const std::string& address, StageContext& context) {
    HttpVisitOptions options;
    options.cancel = PictureHook(context);
    options.maxBodyBytes = CurrentSizeLimits().maxPictureBytes;
    const int requestsBefore = ThisThreadTransfers().requests;
    Picture picture;
    picture.bytes = context.requests.Visit(address, options);
    picture.tooLarge = context.requests.LastAnswer().cut;
    JudgePicture(picture, requestsBefore);
    return picture;
}

Picture XmlVisitPicture(const std::string& address, StageContext& context) {
    XmlHttpVisitOptions options;
    options.cancel = PictureHook(context);
    options.maxBodyBytes = CurrentSizeLimits().maxPictureBytes;
    const int requestsBefore = ThisThreadTransfers().requests;
    Picture picture;
    picture.bytes = context.requests.XmlVisit(address, options);
    picture.tooLarge = context.requests.LastAnswer().cut;
    JudgePicture(picture, requestsBefore);
    return picture;
}

// A description picture ("http://" + address): asked of the picture client, then of the page client when the
// type of what came is not known. `name` is the file name it goes under, Md5Hex16(address) + "." + its type.
Picture FetchDescriptionPicture(const std::string& address, StageContext& context, std::string& name) {
    const std::string online = ReplaceAll("http://" + address, "amp;", "");
    Picture picture = XmlVisitPicture(online, context);
    name = Md5Hex16(address) + "." + ImageTypeOf(picture.bytes);
    if (name.size() > 20 && !picture.tooLarge && !Stopped(context)) {
        picture = VisitPicture(online, context);
        name = Md5Hex16(address) + "." + ImageTypeOf(picture.bytes);
    }
    return picture;
}

void NoteFailure(ItemWork& item, PictureKind kind, const std::string& address, const std::string& file,
                 const std::string& reason) {
    item.failedPictures.push_back({item.itemNumber, item.data.title, kind, address, file, reason});
}

void LogTooLarge(const ItemWork& item, StageContext& context, const std::string& address) {
    context.log(" " + WorkerTag(item) + "  第:" + ItemProgress(item) + " 个宝贝 图片超过大小限制（MaxPictureBytes=" +
                std::to_string(CurrentSizeLimits().maxPictureBytes) + "），没有保存：" + address + "\r\n");
}

// The pictures one item may download, of every kind together; the cap, once reached, is said once.
class PictureBudget {
public:
    PictureBudget(ItemWork& item, StageContext& context)
        : item_(item), context_(context), left_(CurrentWorkLimits().picturesPerItem) {}

    bool Take() {
        if (left_ > 0) {
            --left_;
            return true;
        }
        if (!said_) {
            said_ = true;
            const std::string gap = "图片（超过每个宝贝 " + std::to_string(CurrentWorkLimits().picturesPerItem) +
                                    " 张的上限，其余没有下载）";
            context_.log(" " + WorkerTag(item_) + "  第:" + ItemProgress(item_) + " 个宝贝 " + gap + "\r\n");
            NoteGap(item_, gap);
        }
        return false;
    }

private:
    ItemWork& item_;
    StageContext& context_;
    std::size_t left_;
    bool said_ = false;
};

struct DescriptionPass {
    DescriptionPicturePattern pattern;
    std::string ItemData::*target;
    bool fileAddress;
};

// Group 1 is the address without "http://".
const DescriptionPass kDescriptionPasses[] = {
    {DescriptionPicturePattern::ImgTag, &ItemData::description, true},
    {DescriptionPicturePattern::WapImg, &ItemData::wireless_desc, false},
    {DescriptionPicturePattern::Background, &ItemData::description, true},
};

class DescriptionPictures {
public:
    DescriptionPictures(ItemWork& item, StageContext& context, PictureBudget& budget)
        : item_(item), context_(context), budget_(budget) {}

    // False when the run was stopped on the way.
    bool RunPass(int pass) {
        const DescriptionPass& step = kDescriptionPasses[pass - 1];
        std::string& target = item_.data.*step.target;
        const std::vector<std::string> addresses = ScanDescriptionPictures(target, step.pattern);
        const int count = static_cast<int>(addresses.size());
        if (count == 0)
            return true;

        const std::string folder = ItemFolderPath(context_.pictureFolder, ItemFolderName(item_.data.title));
        EnsureFolder(folder);
        const std::string worker = " " + WorkerTag(item_);
        const std::string counted = "/" + std::to_string(count) + "\r\n";
        // What becomes of each address, decided once per address and then put in place in one pass over the text.
        std::vector<AddressReplacement> replacements;
        std::set<std::string> seen;
        for (int i = 1; i <= count; ++i) {
            const std::string& address = addresses[static_cast<std::size_t>(i - 1)];
            const std::string number = std::to_string(i) + counted;
            context_.log(worker + "  正在下载第:" + ItemProgress(item_) + " 个宝贝 描述图片 " + number);
            if (!seen.insert(address).second)
                continue;
            // Past the item's picture cap the other addresses stay online, as they are.
            if (!budget_.Take())
                break;
            std::optional<std::string> local = Download(address, folder, step.fileAddress);
            if (local) {
                replacements.push_back({address, std::move(*local)});
                continue;
            }
            if (Stopped(context_))
                return false;
            const int mode = context_.options.pictureFailMode;
            // Kept online (mode 1, and any unknown mode): the description still names it, so it can be fetched
            // again later. A picture the mode removes from the description is gone from the package.
            if (mode != 2 && mode != 3) {
                NoteFailure(item_, pass == 2 ? PictureKind::MobileDescription : PictureKind::Description,
                            "http://" + address, ItemFolderName(item_.data.title), lastFailure_);
            }
            const std::string failed = worker + "  第:" + ItemProgress(item_) + " 个宝贝 描述图片 字节集为0 ";
            if (mode == 2) {
                replacements.push_back({address, ""});
                context_.log(failed + "已经删除 " + number);
            } else if (mode == 3) {
                context_.log(failed + "正在重新下载 " + number);
                local = Download(address, folder, step.fileAddress);
                if (local) {
                    replacements.push_back({address, std::move(*local)});
                    continue;
                }
                if (Stopped(context_))
                    return false;
                replacements.push_back({address, ""});
                if (pass == 3)
                    context_.log(failed + "重新下载失败===已经删除图片 " + number);
            }
        }
        target = ReplacePictureAddresses(target, replacements);
        return true;
    }

private:
    // Downloads the picture; when it is good and was written, what the description refers to it by. Nothing when
    // the download failed; the online address when the file could not be written (it still works).
    std::optional<std::string> Download(const std::string& address, const std::string& folder, bool fileAddress) {
        const std::string online = "http://" + address;
        std::string name;
        const Picture picture = FetchDescriptionPicture(address, context_, name);
        if (picture.tooLarge)
            LogTooLarge(item_, context_, online);
        lastFailure_ = picture.failure;
        if (Stopped(context_) || picture.tooLarge || PictureFailed(picture.bytes, CurrentSizeLimits().maxPictureBytes))
            return std::nullopt;
        // The same picture shown in both descriptions comes twice to the same name; the second need not be written.
        const std::string path = ItemFolderPath(folder, name);
        std::string error;
        if (!WriteNewFile(path, picture.bytes, &error)) {
            context_.log(" " + WorkerTag(item_) + "  " + error + "\r\n");
            return online;
        }
        return LocalReference(folder, name, fileAddress);
    }

    ItemWork& item_;
    StageContext& context_;
    PictureBudget& budget_;
    std::string lastFailure_;  // why the last download that failed did
};

// Downloads one main or sale-property picture to a fresh .tbi name. The name, or "" when nothing was written: the
// run was stopped, the picture passed the size limit, or the file could not be written. A picture that did not come
// is noted as failed; one past the size limit is not in the record, so a retry cannot put it there.
std::string SavePicture(const std::string& address, PictureKind kind, ItemWork& item, StageContext& context) {
    const std::string name = Md5Hex(NextPictureStamp() + item.data.title + item.itemNumber);
    const Picture picture = VisitPicture("http:" + address, context);
    if (Stopped(context))
        return {};
    if (picture.tooLarge) {
        LogTooLarge(item, context, "http:" + address);
        NoteFailure(item, kind, "http:" + address, "", picture.failure);
        return {};
    }
    // Whatever else came back is written, as the listing tool expects a file per entry.
    std::string error;
    if (!WriteNewFile(ItemFolderPath(context.pictureFolder, name + ".tbi"), picture.bytes, &error)) {
        context.log(" " + WorkerTag(item) + "  " + error + "\r\n");
        return {};
    }
    if (!picture.failure.empty())
        NoteFailure(item, kind, "http:" + address, name, picture.failure);
    return name;
}

struct SalePicture {
    std::string pv;       // the sale value, as the page writes it
    std::string address;  // without scheme
};

std::vector<SalePicture> SalePictures(const ItemWork& item) {
    std::vector<SalePicture> pictures;
    if (item.openPlatform) {
        for (const OpenPlatformSalePicture& picture : item.openPlatform->salePictures)
            pictures.push_back({picture.properties, picture.url});
        return pictures;
    }
    for (Swatch& swatch : ScanSwatches(item.pageText))
        pictures.push_back({std::move(swatch.value), std::move(swatch.address)});
    return pictures;
}

}  // namespace

PictureAgain FetchPictureAgain(const FailedPicture& failed, StageContext& context) {
    PictureAgain again;
    std::string name;
    Picture picture;
    const bool description = failed.kind == PictureKind::Description || failed.kind == PictureKind::MobileDescription;
    if (description) {
        constexpr std::string_view kScheme = "http://";
        if (FindText(failed.address, kScheme, 0, true) != 0) {
            again.failure = "地址不是 http:// 地址";
            return again;
        }
        again.address = failed.address.substr(kScheme.size());
        picture = FetchDescriptionPicture(again.address, context, name);
    } else {
        name = failed.file + ".tbi";
        picture = VisitPicture(failed.address, context);
    }
    if (Stopped(context)) {
        again.failure = "下载被中止";
        return again;
    }
    if (!picture.failure.empty()) {
        again.failure = picture.failure;
        return again;
    }
    const std::string folder = description ? ItemFolderPath(context.pictureFolder, failed.file) : context.pictureFolder;
    EnsureFolder(folder);
    std::string error;
    if (!WriteFileAtomically(ItemFolderPath(folder, name), picture.bytes, &error)) {
        again.failure = error;
        return again;
    }
    again.fetched = true;
    if (description)
        again.reference = LocalReference(folder, name, failed.kind == PictureKind::Description);
    return again;
}

std::string ReplacePictureAddresses(std::string_view text, const std::vector<AddressReplacement>& replacements) {
    // The addresses by length, each under its lower-case form with its place in the list.
    std::map<std::size_t, std::unordered_map<std::string, std::size_t>> byLength;
    for (std::size_t i = 0; i < replacements.size(); ++i)
        byLength[replacements[i].address.size()].emplace(ToLowerAscii(replacements[i].address), i);
    if (byLength.empty())
        return std::string(text);
    constexpr std::string_view kScheme = "http://";
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    std::size_t at = FindText(text, kScheme, 0, true);
    while (at != std::string_view::npos) {
        const std::size_t start = at + kScheme.size();
        std::optional<std::size_t> chosen;
        for (const auto& [length, addresses] : byLength) {
            if (start + length > text.size())
                break;
            const auto found = addresses.find(ToLowerAscii(text.substr(start, length)));
            if (found != addresses.end() && (!chosen || found->second < *chosen))
                chosen = found->second;
        }
        if (!chosen) {
            at = FindText(text, kScheme, at + 1, true);
            continue;
        }
        const AddressReplacement& replacement = replacements[*chosen];
        out.append(text.substr(copied, at - copied));
        out.append(replacement.replacement);
        copied = start + replacement.address.size();
        at = FindText(text, kScheme, copied, true);
    }
    out.append(text.substr(copied));
    return out;
}

void DownloadPictures(ItemWork& item, StageContext& context) {
    PictureBudget budget(item, context);
    if (context.options.downloadDescPictures == 1) {
        DescriptionPictures description(item, context, budget);
        for (int pass = 1; pass <= 3; ++pass) {
            if (!description.RunPass(pass))
                return;
        }
    }

    const std::string worker = " " + WorkerTag(item);
    const std::string progress = ItemProgress(item);
    ItemData& data = item.data;
    context.log(worker + "  开始下载 第：" + progress + "  个宝贝   宝贝主图数据！\r\n");
    data.picture.clear();
    item.salePictures.clear();
    item.mainPictures = 0;
    std::vector<std::string> addresses;
    if (item.openPlatform) {
        addresses = item.openPlatform->pictures;
    } else if (item.isTmall) {
        TextBetweenAll(item.pageText, R"(<a href="#"><img src=")", "_60x60q90.jpg", addresses);
    } else {
        TextBetweenAll(item.pageText, R"(<img data-src=")", "_50x50.jpg", addresses);
    }
    item.mainPicture = addresses.empty() ? std::string() : addresses.front();
    const std::string mainKind = context.packageLayout == 4 ? ":0:" : ":1:";
    const std::string mainCount = "/" + std::to_string(addresses.size());
    for (std::size_t i = 0; i < addresses.size() && budget.Take(); ++i) {
        context.log(worker + "  正在下载 第：" + std::to_string(i + 1) + mainCount + "  张 宝贝主图数据... \r\n");
        const std::string name = SavePicture(addresses[i], PictureKind::Main, item, context);
        if (Stopped(context))
            return;
        if (!name.empty()) {
            data.picture += name + mainKind + std::to_string(i) + ":|;";
            ++item.mainPictures;
        }
    }
    context.log(worker + "  下载完毕 第：" + progress + "  个宝贝   宝贝主图数据！\r\n");

    context.log(worker + "  开始下载 第：" + progress + "  个宝贝   销售属性图片数据！\r\n");
    const std::vector<SalePicture> swatches = SalePictures(item);
    const std::string saleKind = context.packageLayout == 4 ? ":1:0:" : ":2:0:";
    const std::string saleCount = "/" + std::to_string(swatches.size());
    for (std::size_t i = 0; i < swatches.size() && budget.Take(); ++i) {
        context.log(worker + "  正在下载 第：" + std::to_string(i + 1) + saleCount + "  张 销售属性图片数据... \r\n");
        const std::string name = SavePicture(swatches[i].address, PictureKind::Sale, item, context);
        if (Stopped(context))
            return;
        if (!name.empty())
            item.salePictures += name + saleKind + swatches[i].pv + "|;";
    }
    data.picture += item.salePictures;
    context.log(worker + "  下载完毕 第：" + progress + "  个宝贝   销售属性图片数据！\r\n");
}

}  // namespace tallowin
