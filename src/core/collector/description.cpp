/*
 * Fills an item's subtitle, description and mobile description. The texts come straight from the
 * open platform's item when the item holds one; otherwise they are cut out of the item page and
 * out of the answers of the description services. FetchDescription is the stage.
 * WirelessDescription and the two Normalise functions shape the texts it takes. On both paths the
 * quotes are doubled first and the addresses normalised last, so the normalisers always see
 * quote-doubled text. The mobile description stays empty when the sjmx option is set.
 */
#include "collector/description.h"

#include "collector/answers.h"
#include "collector/detail_title.h"
#include "collector/open_platform.h"
#include "web/codepage.h"
#include "web/regex.h"
#include "web/text.h"

namespace tallowin {
namespace {

// Each double quote becomes two: a"b becomes a""b, the form a quoted record field needs.
std::string DoubleQuotes(std::string_view text) {
    return ReplaceAll(text, "\"", "\"\"");
}

// Description answers are used as text as they come: GBK unless the answer says otherwise.
std::string Fetch(ItemWork& item, const std::string& address, StageContext& context, std::string_view field) {
    HttpVisitOptions options;
    options.cancel = context.cancel;
    return AnswerText(item, context, context.requests.Visit(address, options), TextEncoding::Gbk, field);
}

}  // namespace

std::string WirelessDescription(std::string_view answer) {
    std::string text = TextBetween(answer, "pages#引号:[#引号", "#引号]");
    if (text.find("img size") != std::string::npos) {
        RegexObject sizedPicture;
        sizedPicture.Create("<img size=.*?>//");
        text = sizedPicture.Replace(text, "<img>http://");
    }
    // Dropping the "," between the quoted pages joins them into one text. This must happen before
    // the quotes are doubled, or the separator would no longer read "," here.
    text = ReplaceAll(text, "\",\"", "");
    return "<wapDesc>" + DoubleQuotes(text) + "</wapDesc>";
}

std::string NormaliseDescriptionAddresses(std::string text) {
    // This only matches attributes whose quotes are already doubled, so the text must have gone
    // through DoubleQuotes first.
    text = ReplaceAll(text, "=\"\"//", "=\"\"http://");
    text = ReplaceAll(text, "https://", "http://");
    text = ReplaceAll(text, "\\", "");
    // Cutting the suffix leaves the picture's own extension, so a.jpg_.webp becomes a.jpg.
    return ReplaceAll(text, "_.webp", "");
}

// Only "<img>//" starts and https are rewritten here; backslashes and "_.webp" stay, unlike in
// descriptions.
std::string NormaliseWirelessAddresses(std::string text) {
    text = ReplaceAll(text, "<img>//", "<img>http://");
    return ReplaceAll(text, "https://", "http://");
}

void FetchDescription(ItemWork& item, StageContext& context) {
    // The same worker label starts both the start and success log lines of either path.
    const std::string worker = "线程：" + std::to_string(item.workerNumber);
    context.log(worker + "  开始获取 第：" + ItemProgress(item) + "  个宝贝   描述信息！\r\n");
    ItemData& data = item.data;
    const std::string& mobileHost = context.endpoints.MobileDetailHost;

    if (const OpenPlatformItem* open = item.openPlatform.get()) {
        // The open platform's answer holds both descriptions: nothing to ask for.
        data.subtitle.clear();
        data.description = DoubleQuotes(open->description);
        data.wireless_desc.clear();
        // A mobile description that already starts with "<wapDesc>" only gets its quotes doubled;
        // any other is also wrapped.
        if (!context.options.sjmx && !open->wirelessDescription.empty()) {
            data.wireless_desc = open->wirelessDescription.starts_with("<wapDesc>")
                                     ? DoubleQuotes(open->wirelessDescription)
                                     : "<wapDesc>" + DoubleQuotes(open->wirelessDescription) + "</wapDesc>";
        }
        context.log(worker + "  成功获取 第：" + ItemProgress(item) + "  个宝贝   描述信息！\r\n");
        data.description = NormaliseDescriptionAddresses(std::move(data.description));
        data.wireless_desc = NormaliseWirelessAddresses(std::move(data.wireless_desc));
        return;
    }
    if (item.isTmall) {
        // On a Tmall page the subtitle is the first <p>…</p>, trimmed on both sides of the tab
        // removal. The description address is written without a scheme, so "http:" goes in front
        // of it.
        data.subtitle = Trim(ReplaceAll(Trim(TextBetween(item.pageText, "<p>", "</p>")), "\t", ""));
        const std::string address = Trim(TextBetween(item.pageText, "descUrl#引号:#引号", "#引号"));
        data.description = TextBetween(Fetch(item, "http:" + address, context, "宝贝描述"), "var desc='", "';");
    } else {
        data.subtitle = Trim(TextBetween(item.pageText, "subtitle#引号>", "</p>"));
        const std::string answer =
            Fetch(item, "http://" + mobileHost + "/cache/wdesc/5.0?id=" + item.itemNumber, context, "宝贝描述");
        data.description = TextBetween(answer, "tfsContent : '", "',");
    }
    data.description = DoubleQuotes(data.description);
    // The subtitle gets entity replacement but no quote doubling; the open-platform path clears it
    // instead.
    data.subtitle = ReplaceTitleEntities(data.subtitle);

    // The field is cleared first, so with sjmx set it ends empty rather than keeping what it held.
    data.wireless_desc.clear();
    if (!context.options.sjmx) {
        data.wireless_desc = WirelessDescription(
            Fetch(item, "http://" + mobileHost + "/cache/mdesc/5.0?id=" + item.itemNumber, context, "手机描述"));
    }
    // Success is logged without checking the answers; an empty answer leaves an empty field and
    // the stage goes on.
    context.log(worker + "  成功获取 第：" + ItemProgress(item) + "  个宝贝   描述信息！\r\n");
    data.description = NormaliseDescriptionAddresses(std::move(data.description));
    data.wireless_desc = NormaliseWirelessAddresses(std::move(data.wireless_desc));
}

}  // namespace tallowin
