#include "collector/pictures.h"

#include <string>
#include <vector>

#include "collector/picture_files.h"
#include "settings/file_write.h"
#include "web/bytes.h"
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

std::string VisitPicture(const std::string& address, StageContext& context) {
    HttpVisitOptions options;
    options.cancel = PictureHook(context);
    return context.requests.Visit(address, options);
}

struct DescriptionPass {
    const char* pattern;
    std::string ItemData::*target;
    bool fileAddress;
};

// Group 1 is the address without "http://".
const DescriptionPass kDescriptionPasses[] = {
    {R"re(<IMG .*?src=""http://(.*?)".*?>)re", &ItemData::description, true},
    {R"re(\<img\>http://(.*?)\<\/img\>)re", &ItemData::wireless_desc, false},
    {R"re(background=""http://(.*?)"")re", &ItemData::description, true},
};

class DescriptionPictures {
public:
    DescriptionPictures(ItemWork& item, StageContext& context) : item_(item), context_(context) {}

    // False when the run was stopped on the way.
    bool RunPass(int pass) {
        const DescriptionPass& step = kDescriptionPasses[pass - 1];
        std::string& target = item_.data.*step.target;
        RegexObject pattern;
        pattern.Create(step.pattern);
        const int count = pattern.Execute(target);
        if (count == 0)
            return true;
        std::vector<std::string> addresses;
        for (int i = 1; i <= count; ++i)
            addresses.push_back(pattern.SubMatchText(i, 1));

        const std::string folder = ItemFolderPath(context_.pictureFolder, ItemFolderName(item_.data.title));
        EnsureFolder(folder);
        const std::string worker = " 线程：" + std::to_string(item_.workerNumber);
        const std::string counted = "/" + std::to_string(count) + "\r\n";
        for (int i = 1; i <= count; ++i) {
            const std::string& address = addresses[static_cast<std::size_t>(i - 1)];
            const std::string online = "http://" + address;
            const std::string number = std::to_string(i) + counted;
            context_.log(worker + "  正在下载第:" + ItemProgress(item_) + " 个宝贝 描述图片 " + number);
            if (Keep(target, address, folder, step.fileAddress))
                continue;
            if (Stopped(context_))
                return false;
            const int mode = context_.options.pictureFailMode;
            const std::string failed = worker + "  第:" + ItemProgress(item_) + " 个宝贝 描述图片 字节集为0 ";
            if (mode == 2) {
                target = ReplaceAllIgnoreCase(target, online, "");
                context_.log(failed + "已经删除 " + number);
            } else if (mode == 3) {
                context_.log(failed + "正在重新下载 " + number);
                if (Keep(target, address, folder, step.fileAddress))
                    continue;
                if (Stopped(context_))
                    return false;
                target = ReplaceAllIgnoreCase(target, online, "");
                if (pass == 3)
                    context_.log(failed + "重新下载失败===已经删除图片 " + number);
            }
        }
        return true;
    }

private:
    // Downloads the picture; when it is good and was written, the target refers to the file instead. False when
    // the download failed.
    bool Keep(std::string& target, const std::string& address, const std::string& folder, bool fileAddress) {
        XmlHttpVisitOptions options;
        options.cancel = PictureHook(context_);
        const std::string online = "http://" + address;
        std::string bytes = context_.requests.XmlVisit(ReplaceAll(online, "amp;", ""), options);
        std::string name = Md5Hex16(address) + "." + ImageTypeOf(bytes);
        if (name.size() > 20 && !Stopped(context_)) {
            bytes = VisitPicture(ReplaceAll(online, "amp;", ""), context_);
            name = Md5Hex16(address) + "." + ImageTypeOf(bytes);
        }
        if (Stopped(context_) || PictureFailed(bytes, CurrentSizeLimits().maxPictureBytes))
            return false;
        std::string error;
        if (!WriteFileAtomically(ItemFolderPath(folder, name), bytes, &error)) {
            // The description keeps the online address, which still works.
            context_.log(" 线程：" + std::to_string(item_.workerNumber) + "  " + error + "\r\n");
            return true;
        }
        target = ReplaceAllIgnoreCase(target, online, LocalReference(folder, name, fileAddress));
        return true;
    }

    ItemWork& item_;
    StageContext& context_;
};

// Downloads one main or sale-property picture to a fresh .tbi name. The name, or "" when nothing was written.
std::string SavePicture(const std::string& address, ItemWork& item, StageContext& context) {
    const std::string name = Md5Hex(NextPictureStamp() + item.data.title + item.itemNumber);
    std::string bytes = VisitPicture("http:" + address, context);
    if (Stopped(context))
        return {};
    // Whatever came back is written, as the listing tool expects a file per entry; too large counts as nothing.
    if (bytes.size() > CurrentSizeLimits().maxPictureBytes)
        bytes.clear();
    std::string error;
    if (!WriteFileAtomically(ItemFolderPath(context.pictureFolder, name + ".tbi"), bytes, &error)) {
        context.log(" 线程：" + std::to_string(item.workerNumber) + "  " + error + "\r\n");
        return {};
    }
    return name;
}

}  // namespace

void DownloadPictures(ItemWork& item, StageContext& context) {
    if (context.options.downloadDescPictures == 1) {
        DescriptionPictures description(item, context);
        for (int pass = 1; pass <= 3; ++pass) {
            if (!description.RunPass(pass))
                return;
        }
    }

    const std::string worker = " 线程：" + std::to_string(item.workerNumber);
    const std::string progress = ItemProgress(item);
    ItemData& data = item.data;
    context.log(worker + "  开始下载 第：" + progress + "  个宝贝   宝贝主图数据！\r\n");
    data.picture.clear();
    item.salePictures.clear();
    std::vector<std::string> addresses;
    if (item.isTmall) {
        TextBetweenAll(item.pageText, R"(<a href="#"><img src=")", "_60x60q90.jpg", addresses);
    } else {
        TextBetweenAll(item.pageText, R"(<img data-src=")", "_50x50.jpg", addresses);
    }
    const std::string mainKind = context.packageLayout == 4 ? ":0:" : ":1:";
    const std::string mainCount = "/" + std::to_string(addresses.size());
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        context.log(worker + "  正在下载 第：" + std::to_string(i + 1) + mainCount + "  张 宝贝主图数据... \r\n");
        const std::string name = SavePicture(addresses[i], item, context);
        if (Stopped(context))
            return;
        if (!name.empty())
            data.picture += name + mainKind + std::to_string(i) + ":|;";
    }
    context.log(worker + "  下载完毕 第：" + progress + "  个宝贝   宝贝主图数据！\r\n");

    context.log(worker + "  开始下载 第：" + progress + "  个宝贝   销售属性图片数据！\r\n");
    RegexObject swatches;
    swatches.Create(
        R"re(<li data-value="(.*?)".*?>\s*?<a.*?style="background:url\((.*?(jpg|gif|png))_.*? center no-repeat;">)re");
    const int count = swatches.Execute(item.pageText);
    const std::string saleKind = context.packageLayout == 4 ? ":1:0:" : ":2:0:";
    const std::string saleCount = "/" + std::to_string(count);
    for (int i = 1; i <= count; ++i) {
        context.log(worker + "  正在下载 第：" + std::to_string(i) + saleCount + "  张 销售属性图片数据... \r\n");
        const std::string name = SavePicture(swatches.SubMatchText(i, 2), item, context);
        if (Stopped(context))
            return;
        if (!name.empty())
            item.salePictures += name + saleKind + swatches.SubMatchText(i, 1) + "|;";
    }
    data.picture += item.salePictures;
    context.log(worker + "  下载完毕 第：" + progress + "  个宝贝   销售属性图片数据！\r\n");
}

}  // namespace tallowin
