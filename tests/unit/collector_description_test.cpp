/*
 * Checks FetchDescription, which sets an item's subtitle from its page, fetches the desktop
 * description from the page's descUrl (tmall) or the wdesc address (otherwise), and, when sjmx is
 * off, also fetches the mobile description. AnswerTable plays the network: it returns GBK bytes
 * with no charset, as the services do, and records each address asked. Each row checks the three
 * text fields, the exact request list and the start and finish log lines.
 * NormaliseDescriptionAddresses is also checked on its own.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "collector/description.h"
#include "web/codepage.h"

namespace tallowin {
namespace {

// Answers by address, as the description services send them (GBK bytes, no charset); records what was asked.
class AnswerTable final : public PageRequests {
public:
    explicit AnswerTable(std::map<std::string, std::string> answers) : answers_(std::move(answers)) {}
    // Records the address, requires a cancel hook, and returns the stored answer encoded as GBK,
    // or "" for an address it does not know.
    std::string Visit(const std::string& address, const HttpVisitOptions& options) override {
        asked.push_back(address);
        EXPECT_TRUE(static_cast<bool>(options.cancel)) << "every request carries the stop hook";
        const auto found = answers_.find(address);
        return found == answers_.end() ? std::string() : Utf8ToGbk(found->second);
    }
    // The threaded path is not used by this stage, so it answers nothing.
    std::string VisitThreaded(const std::string&, const HttpVisitThreadedOptions&) override { return {}; }
    std::vector<std::string> asked;

private:
    std::map<std::string, std::string> answers_;
};

// The wdesc and mdesc addresses the stage builds from MobileDetailHost "m.test" and item number
// 77. mdesc is requested only when sjmx is off.
constexpr char kWdesc[] = "http://m.test/cache/wdesc/5.0?id=77";
constexpr char kMdesc[] = "http://m.test/cache/mdesc/5.0?id=77";

// page becomes pageText, answers maps addresses to UTF-8 bodies, and asked is the exact request
// sequence expected.
struct Case {
    const char* name;
    bool tmall;
    std::string page;
    bool sjmx;
    std::map<std::string, std::string> answers;
    std::string subtitle;
    std::string description;
    std::string wireless;
    std::vector<std::string> asked;
};

TEST(FetchDescription, TmallAndTaobaoWithAndWithoutTheMobileDescription) {
    const std::vector<Case> cases = {
        {"tmall: subtitle from the first paragraph, description from descUrl",
         true,
         "<p> \t新品&amp;热卖\t </p><script>{\"descUrl\":\" //d.test/desc?id=77 \",\"x\":1}</script>",
         true,
         {{"http://d.test/desc?id=77", "var desc='<p><img src=\"//p.test/a.jpg\" /></p>';"}},
         "新品&热卖",
         "<p><img src=\"\"http://p.test/a.jpg\"\" /></p>",
         "",
         {"http://d.test/desc?id=77"}},
        {"tmall page without a description address", true, "<p>卖点</p>", true, {}, "卖点", "", "", {"http:"}},
        {"taobao: https, backslashes, _.webp and entities in order",
         false,
         "<p class=\"tb-subtitle\"> 买&quot;一&quot;送&amp;lt;一&gt;&deg;　</p>",
         true,
         {{kWdesc,
           "{tfsContent : '<img src=\"https://p.test/b.jpg_.webp\"><td background=\"//p.test/c.png\">尺\\码</td>',"
           "x:1}"}},
         "买\"一\"送<一>°",
         "<img src=\"\"http://p.test/b.jpg\"\"><td background=\"\"http://p.test/c.png\"\">尺码</td>",
         "",
         {kWdesc}},
        {"taobao with the mobile description: img size, page separators, https",
         false,
         "<p class=\"subtitle\">卖点</p>",
         false,
         {{kWdesc, "tfsContent : 'x',"},
          {kMdesc,
           "{\"pages\":[\"<img size=750x1000>//p.test/1.jpg</img>\",\"<IMG SIZE=1x1>//p.test/2.jpg</img>\","
           "\"<img>https://p.test/3.jpg</img>\",\"<txt>说明 a\\\"b</txt>\"]}"}},
         "卖点",
         "x",
         "<wapDesc><img>http://p.test/1.jpg</img><img>http://p.test/2.jpg</img><img>http://p.test/3.jpg</img>"
         "<txt>说明 a\\\"\"b</txt></wapDesc>",
         {kWdesc, kMdesc}},
        {"mobile pages without sizes keep their own form; // gets http",
         false,
         "",
         false,
         {{kMdesc, "{\"pages\":[\"<img>//p.test/1.jpg</img>\"]}"}},
         "",
         "",
         "<wapDesc><img>http://p.test/1.jpg</img></wapDesc>",
         {kWdesc, kMdesc}},
        {"an empty mobile answer", false, "", false, {}, "", "", "<wapDesc></wapDesc>", {kWdesc, kMdesc}},
    };
    // Image addresses come back between doubled quotes, and // gets http:. In the mobile answer,
    // pages sent with a size and pages sent without one both come out as plain <img>. A tmall page
    // without descUrl still makes one request, to the bare "http:".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ItemWork item;
        item.itemNumber = "77";
        item.position = 3;
        item.itemTotal = 9;
        item.workerNumber = 2;
        item.isTmall = c.tmall;
        item.pageText = c.page;
        // wireless_desc starts as "old", so each row shows the stage overwrites it, with "" where
        // the mobile description is not fetched.
        item.data.wireless_desc = "old";
        AnswerTable requests(c.answers);
        Endpoints endpoints;
        endpoints.MobileDetailHost = "m.test";
        std::vector<std::string> logs;
        // The stop hook always answers false, and the log lambda collects lines for the check
        // below.
        StageContext context{
            requests, endpoints, {}, [] { return false; }, [&logs](const std::string& line) { logs.push_back(line); }};
        context.options.sjmx = c.sjmx;
        FetchDescription(item, context);
        EXPECT_EQ(item.data.subtitle, c.subtitle);
        EXPECT_EQ(item.data.description, c.description);
        EXPECT_EQ(item.data.wireless_desc, c.wireless);
        EXPECT_EQ(requests.asked, c.asked);
        // Exactly one start line and one finish line, each carrying worker 2 and position 3 of 9.
        EXPECT_EQ(logs, (std::vector<std::string>{"线程：2  开始获取 第：3/9  个宝贝   描述信息！\r\n",
                                                  "线程：2  成功获取 第：3/9  个宝贝   描述信息！\r\n"}));
    }
}

TEST(NormaliseDescriptionAddresses, OnlyAttributeValuesThatStartWithTwoSlashes) {
    EXPECT_EQ(NormaliseDescriptionAddresses("a //p.test/x.jpg =\"\"//p.test/y.jpg HTTPS://z"),
              "a //p.test/x.jpg =\"\"http://p.test/y.jpg HTTPS://z");
    EXPECT_EQ(NormaliseDescriptionAddresses("=\"\"https://p.test/a.jpg_.webp\\"), "=\"\"http://p.test/a.jpg");
}

}  // namespace
}  // namespace tallowin
