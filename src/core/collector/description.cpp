#include "collector/description.h"

#include "collector/detail_title.h"
#include "web/codepage.h"
#include "web/regex.h"
#include "web/text.h"

namespace tallowin {
namespace {

std::string DoubleQuotes(std::string_view text) {
    return ReplaceAll(text, "\"", "\"\"");
}

// Description answers are used as text, decoded like every page.
std::string Fetch(const std::string& address, StageContext& context) {
    HttpVisitOptions options;
    options.cancel = context.cancel;
    return DecodePage(context.requests.Visit(address, options));
}

}  // namespace

std::string WirelessDescription(std::string_view answer) {
    std::string text = TextBetween(answer, "pages#引号:[#引号", "#引号]");
    if (text.find("img size") != std::string::npos) {
        RegexObject sizedPicture;
        sizedPicture.Create("<img size=.*?>//");
        text = sizedPicture.Replace(text, "<img>http://");
    }
    text = ReplaceAll(text, "\",\"", "");
    return "<wapDesc>" + DoubleQuotes(text) + "</wapDesc>";
}

std::string NormaliseDescriptionAddresses(std::string text) {
    text = ReplaceAll(text, "=\"\"//", "=\"\"http://");
    text = ReplaceAll(text, "https://", "http://");
    text = ReplaceAll(text, "\\", "");
    return ReplaceAll(text, "_.webp", "");
}

std::string NormaliseWirelessAddresses(std::string text) {
    text = ReplaceAll(text, "<img>//", "<img>http://");
    return ReplaceAll(text, "https://", "http://");
}

void FetchDescription(ItemWork& item, StageContext& context) {
    const std::string worker = "线程：" + std::to_string(item.workerNumber);
    context.log(worker + "  开始获取 第：" + ItemProgress(item) + "  个宝贝   描述信息！\r\n");
    ItemData& data = item.data;
    const std::string& mobileHost = context.endpoints.MobileDetailHost;

    if (item.isTmall) {
        data.subtitle = Trim(ReplaceAll(Trim(TextBetween(item.pageText, "<p>", "</p>")), "\t", ""));
        const std::string address = Trim(TextBetween(item.pageText, "descUrl#引号:#引号", "#引号"));
        data.description = TextBetween(Fetch("http:" + address, context), "var desc='", "';");
    } else {
        data.subtitle = Trim(TextBetween(item.pageText, "subtitle#引号>", "</p>"));
        const std::string answer = Fetch("http://" + mobileHost + "/cache/wdesc/5.0?id=" + item.itemNumber, context);
        data.description = TextBetween(answer, "tfsContent : '", "',");
    }
    data.description = DoubleQuotes(data.description);
    data.subtitle = ReplaceTitleEntities(data.subtitle);

    data.wireless_desc.clear();
    if (!context.options.sjmx) {
        data.wireless_desc =
            WirelessDescription(Fetch("http://" + mobileHost + "/cache/mdesc/5.0?id=" + item.itemNumber, context));
    }
    context.log(worker + "  成功获取 第：" + ItemProgress(item) + "  个宝贝   描述信息！\r\n");
    data.description = NormaliseDescriptionAddresses(std::move(data.description));
    data.wireless_desc = NormaliseWirelessAddresses(std::move(data.wireless_desc));
}

}  // namespace tallowin
