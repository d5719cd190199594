/*
 * Tests the collector's item-fetch path. It covers building signed open-platform request addresses
 * and proxy bodies, choosing a channel kind from an app key, and rotating a worker's channel
 * cursor. It also covers dispatching FetchItemData through a recording PageRequests, and reading
 * gateway XML answers into OpenPlatformItem values. A fixed std::tm makes each timestamp, and so
 * each signature, reproducible. The parser cases range from real fixture answers to errors,
 * entities, truncation, platform escapes and inputs built to be very deep or very large.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "collector/item_fetch.h"
#include "collector/open_platform.h"
#include "item_model.h"
#include "item_routes.h"
#include "market.h"
#include "picture_routes.h"

namespace tallowin {
namespace {

// Every expected sign and m value below is computed with this secret, so changing it changes all
// of them.
const char* const kSecret = "0123456789abcdef0123456789abcdef";

// tm_year counts from 1900 and tm_mon from zero, so the 2 here is printed as month "03" in the
// timestamp; nothing else in the struct is read.
std::tm FixedClock() {
    std::tm local{};
    local.tm_year = 2024 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 5;
    local.tm_hour = 9;
    local.tm_min = 7;
    local.tm_sec = 1;
    return local;
}

// Parameters come out sorted by name, with the system ones merged in and the empty session
// dropped. Blanks and colons are percent-encoded as %20 and %3A, and sign comes last. Per the test
// name the signature covers the raw values, so signing the encoded query would change it.
TEST(OpenApiRequestUrl, SortsDropsEmptyEntriesSignsRawValuesAndEncodesTheQuery) {
    const std::string address =
        OpenApiRequestUrl("http://gw.example/router/rest", "23361001", kSecret, "", "xml", "md5", "taobao.item.get",
                          {{"fields", kOpenApiItemFields}, {"num_iid", "123"}}, FixedClock());
    const std::string expected =
        "http://gw.example/router/rest?app_key=23361001&fields=" + PercentEncode(kOpenApiItemFields) +
        "&format=xml&method=taobao.item.get&num_iid=123&sign_method=md5&timestamp=2024-03-05%2009%3A07%3A01&v=2.0"
        "&sign=824AE54379AA26F71D074346044C2592";
    EXPECT_EQ(address, expected);
    // An empty session is left out entirely, not sent as an empty session= pair.
    EXPECT_EQ(address.find("session"), std::string::npos);
    EXPECT_NE(address.find("wireless_desc%20&"), std::string::npos) << "the trailing blank of fields is sent";
    EXPECT_EQ(address.find(' '), std::string::npos) << "an address holds no blank";
}

TEST(OpenApiRequestUrl, FieldListKeepsItsRepeatsAndTrailingBlank) {
    const std::string fields = kOpenApiItemFields;
    // The size pins the exact list, repeats included, so any edit to kOpenApiItemFields must
    // update this count and the signature in the first test.
    EXPECT_EQ(fields.size(), 411u);
    EXPECT_EQ(fields.back(), ' ');
}

TEST(OpenApiRequestUrl, SessionAndDefaultsWhenGiven) {
    // Empty format and sign_method fall back to xml and md5, and a nonempty session sorts in
    // between method and sign_method.
    const std::string address = OpenApiRequestUrl("https://gw/r", "k", "s", "abc", "", "", "m", {}, FixedClock());
    EXPECT_EQ(address.rfind("https://gw/r?app_key=k&format=xml&method=m&session=abc&sign_method=md5&timestamp=", 0), 0u)
        << address;
    // The last 38 characters are "&sign=" (6) plus a 32-digit hex md5 digest, so sign is always
    // the final parameter.
    EXPECT_EQ(address.substr(address.size() - 38).substr(0, 6), "&sign=");
}

// Without an app key or a secret nothing can be signed, and the builder returns an empty string
// rather than an unsigned address.
TEST(OpenApiRequestUrl, EmptyKeyOrSecretGivesNoAddress) {
    EXPECT_EQ(OpenApiRequestUrl("http://gw", "", kSecret, "", "xml", "md5", "m", {}, FixedClock()), "");
    EXPECT_EQ(OpenApiRequestUrl("http://gw", "23361001", "", "", "xml", "md5", "m", {}, FixedClock()), "");
}

// Each part is zero-padded to a fixed width: zero-based month 2 becomes 03, hour 9 becomes 09,
// second 1 becomes 01.
TEST(OpenApiTimestamp, PadsEveryPart) {
    EXPECT_EQ(OpenApiTimestamp(FixedClock()), "2024-03-05 09:07:01");
}

TEST(ItemProxyBody, SignsNumberAndSecretWithLowerCaseMd5OfGbkBytes) {
    // The number goes into the body unencoded, and the digest is lowercase hex. The second body
    // differs only in a non-ASCII character, which must change the digest.
    EXPECT_EQ(ItemProxyBody("123", kSecret), "_id=123&m=f7e9860fcfea063f8501ee7f339e7116");
    EXPECT_EQ(ItemProxyBody("123中", kSecret), "_id=123中&m=72fffeb4ca896c69e7fb8952a1e60f42");
}

// AdvanceChannelCursor takes the previous cursor (0 before first use) and returns the next
// one-based channel, wrapping after the last. With 3 channels a worker uses 1, 2, 3, 1, and with
// no channels the cursor stays 0.
TEST(ChannelRotation, EachWorkerWalksTheChannelsFromTheFirst) {
    struct Row {
        int channels;
        std::vector<int> expected;
    };
    const std::vector<Row> table = {
        {3, {1, 2, 3, 1, 2, 3, 1}},
        {2, {1, 2, 1, 2}},
        {1, {1, 1, 1}},
        {0, {0, 0}},
    };
    for (const Row& row : table) {
        // Each row starts again from 0, as a worker that has not used a channel yet.
        int cursor = 0;
        std::vector<int> used;
        for (std::size_t i = 0; i < row.expected.size(); ++i) {
            cursor = AdvanceChannelCursor(cursor, row.channels);
            used.push_back(cursor);
        }
        EXPECT_EQ(used, row.expected) << row.channels << " channels";
    }
}

// A key ending in "99" selects the item proxy and one ending in "88" the direct address. Any other
// key goes to the open platform, including one too short to have two characters.
TEST(ChannelKind, LastTwoCharactersOfTheKeyChooseTheMethod) {
    EXPECT_EQ(KindOf({"12361099", kSecret}), ChannelKind::ItemProxy);
    EXPECT_EQ(KindOf({"12361088", kSecret}), ChannelKind::DirectAddress);
    EXPECT_EQ(KindOf({"12361089", kSecret}), ChannelKind::OpenPlatform);
    EXPECT_EQ(KindOf({"9", kSecret}), ChannelKind::OpenPlatform);
}

// Stands in for the network: each call is recorded, and each entry point returns its own fixed
// text, so the return value alone shows which entry point FetchItemData used.
class RecordingRequests final : public PageRequests {
public:
    std::string Visit(const std::string& address, const HttpVisitOptions& options) override {
        calls.push_back({"Visit", address, options.method, options.postData, static_cast<bool>(options.cancel)});
        return "visit-answer";
    }
    std::string VisitThreaded(const std::string& address, const HttpVisitThreadedOptions& options) override {
        // The threaded options carry the method as a number, and 1 is recorded as POST, so calls
        // through both entry points compare on the same string field.
        calls.push_back({"VisitThreaded", address, options.method == 1 ? "POST" : "GET", options.postData,
                         static_cast<bool>(options.cancel)});
        return "threaded-answer";
    }
    // One recorded request. cancellable is whether a non-empty cancel hook arrived with it.
    struct Call {
        std::string kind, address, method, body;
        bool cancellable;
    };
    std::vector<Call> calls;
};

TEST(FetchItemData, EachChannelKindMakesItsRequest) {
    // Every address at a port nothing listens on: the requests are only recorded.
    const Endpoints endpoints = market::EndpointsAt("127.0.0.1:9");
    RecordingRequests requests;
    const CancelHook cancel = [] { return false; };

    // One key per channel kind, in proxy, direct, open-platform order; the indexes checked below
    // follow this order.
    EXPECT_EQ(FetchItemData("123", {"12361099", kSecret}, endpoints, requests, cancel), "visit-answer");
    EXPECT_EQ(FetchItemData("123", {"12361088", kSecret}, endpoints, requests, cancel), "threaded-answer");
    EXPECT_EQ(FetchItemData("123", {"23361001", kSecret}, endpoints, requests, cancel), "visit-answer");
    // ASSERT stops the test before calls[0..2] could be read out of range.
    ASSERT_EQ(requests.calls.size(), 3u);

    EXPECT_EQ(requests.calls[0].address, "http://127.0.0.1:9/item_get");
    EXPECT_EQ(requests.calls[0].method, "POST");
    EXPECT_EQ(requests.calls[0].body, ItemProxyBody("123", kSecret));
    EXPECT_EQ(requests.calls[1].kind, "VisitThreaded");
    EXPECT_EQ(requests.calls[1].address, "http://127.0.0.1:9/direct/item?id=123");
    EXPECT_EQ(requests.calls[2].address.rfind("http://127.0.0.1:9/router/rest?app_key=23361001&fields=", 0), 0u);
    EXPECT_NE(requests.calls[2].address.find("&method=taobao.item.get&num_iid=123&"), std::string::npos);
    // Every kind must pass the cancel hook through, so a fetch on any channel can be abandoned.
    for (const auto& call : requests.calls)
        EXPECT_TRUE(call.cancellable) << call.address;
}

TEST(FetchItemData, MissingAddressesGiveAnEmptyAnswerWithoutARequest) {
    RecordingRequests requests;
    const Endpoints none;
    for (const char* key : {"12361099", "12361088", "23361001"}) {
        // A default Endpoints holds no addresses, and each kind must then return empty without any
        // request, even with an empty cancel hook.
        EXPECT_EQ(FetchItemData("1", {key, kSecret}, none, requests, {}), "") << key;
    }
    EXPECT_TRUE(requests.calls.empty());
}

TEST(ReadOpenPlatformAnswer, TheMarketsItemAnswer) {
    // The XML comes from the market fixture's own writer for one model item, so this is a round
    // trip: the read fields must equal the model's.
    market::MarketState state{market::MarketOptions{}};
    // Pictures are expected as "//img.test" plus each path, so the reader keeps this host and
    // drops the scheme.
    state.httpHostPort = "img.test";
    const market::MarketItem model = market::MarketItemModel("620000000004");
    const std::optional<OpenPlatformAnswer> answer = ReadOpenPlatformAnswer(market::MarketItemXml(model.number, state));
    ASSERT_TRUE(answer && answer->item && !answer->error);
    const OpenPlatformItem& item = *answer->item;
    EXPECT_EQ(item.title, market::MarketItemTitle(model.number));
    EXPECT_EQ(item.cid, model.cid);
    EXPECT_EQ(item.price, model.price);
    EXPECT_EQ(item.num, std::to_string(model.quantity));
    EXPECT_FALSE(item.state.empty());
    // The read state only has to be a leading part of the model's region.
    EXPECT_TRUE(model.region.starts_with(item.state)) << item.state;
    EXPECT_EQ(item.skus.size(), market::MarketSkus(model).size());
    std::vector<std::string> pictures;
    for (const std::string& path : market::MarketMainPictures(model.number))
        pictures.push_back("//img.test" + path);
    EXPECT_EQ(item.pictures, pictures);
    EXPECT_NE(item.description.find("<table background="), std::string::npos) << "markup kept, entities read";
    EXPECT_TRUE(item.wirelessDescription.starts_with("<wapDesc>"));
    // Food parameters are flattened into ";key:value;" pairs, and the full-width comma inside the
    // value is kept as written.
    EXPECT_NE(item.foodparame.find(";mix:水，糖;"), std::string::npos) << item.foodparame;
}

TEST(ReadOpenPlatformAnswer, ErrorsEntitiesAndOtherAnswers) {
    struct Case {
        const char* name;
        std::string xml;
        bool read;  // an item or an error
        std::string errorCode = {};
        std::string errorMessage = {};
        std::string title = {};
        std::string price = {};
        std::vector<std::string> pictures = {};
    };
    const std::string head = "<?xml version=\"1.0\" encoding=\"utf-8\" ?><item_get_response><item>";
    const std::string tail = "</item></item_get_response>";
    // A sub-code and sub-message are appended to the message in full-width brackets. Known
    // entities and numeric references decode, while unknown ones and a lone & stay literal, and a
    // surrogate reference becomes U+FFFD. Commented-out elements are ignored, and CDATA is taken
    // raw. Pictures are sorted by position with the scheme dropped and empty URLs skipped. HTML
    // and empty input give no answer, while a cut-off answer keeps every field closed before the
    // cut.
    const std::vector<Case> cases = {
        {"error", "<error_response><code>27</code><msg>Invalid session</msg></error_response>", true, "27",
         "Invalid session"},
        {"error with a sub-code",
         "<error_response><code>15</code><msg>Remote service error</msg><sub_code>isv.item-not-exist</sub_code>"
         "<sub_msg>宝贝不存在</sub_msg></error_response>",
         true, "15", "Remote service error（isv.item-not-exist 宝贝不存在）"},
        {"entities, CDATA and comments",
         head +
             "<title>A&amp;B &lt;&#x4E2D;&#25991;&gt; &foo; &#xD800; &</title><!-- <price>1</price> -->"
             "<price><![CDATA[<9.50>]]></price>" +
             tail,
         true, "", "", "A&B <中文> &foo; \xEF\xBF\xBD &", "<9.50>"},
        {"pictures by position",
         head +
             "<item_imgs><item_img><position>2</position><url>https://p.test/c.jpg</url></item_img><item_img>"
             "<position>0</position><url>http://p.test/a.jpg</url></item_img><item_img><url></url></item_img>"
             "</item_imgs>" +
             tail,
         true,
         "",
         "",
         "",
         "",
         {"//p.test/a.jpg", "//p.test/c.jpg"}},
        {"an item page", "<html><head><title>宝贝</title></head><body>¥9.50</body></html>", false},
        {"empty", "", false},
        {"truncated in a tag", head + "<title>T</title><price>9", true, "", "", "T", "9"},
        {"unclosed CDATA", head + "<title><![CDATA[T", true, "", "", "T"},
        {"unclosed comment", head + "<title>T</title><!-- <price>1</price>", true, "", "", "T"},
        {"tag never closed", head + "<title>T</title><price", true, "", "", "T"},
    };
    for (const Case& c : cases) {
        const std::optional<OpenPlatformAnswer> answer = ReadOpenPlatformAnswer(c.xml);
        // Whether any answer is read is checked first; cases without one stop here.
        ASSERT_EQ(answer.has_value(), c.read) << c.name;
        if (!answer)
            continue;
        // A nonempty expected code is what marks an error case; the item is not checked for those.
        ASSERT_EQ(answer->error.has_value(), !c.errorCode.empty()) << c.name;
        if (answer->error) {
            EXPECT_EQ(answer->error->code, c.errorCode) << c.name;
            EXPECT_EQ(answer->error->message, c.errorMessage) << c.name;
            continue;
        }
        ASSERT_TRUE(answer->item) << c.name;
        EXPECT_EQ(answer->item->title, c.title) << c.name;
        EXPECT_EQ(answer->item->price, c.price) << c.name;
        EXPECT_EQ(answer->item->pictures, c.pictures) << c.name;
    }
}

// The gateway's own escapes inside props_name and property_alias, the comment it writes after the answer, and an
// entity XML does not define: the item keeps every field, names decoded after the split, the entity as it stands.
TEST(ReadOpenPlatformAnswer, PlatformEscapesTrailingCommentAndUnknownEntities) {
    struct Case {
        const char* name;
        // before goes ahead of the root element (room for a DOCTYPE) and after goes behind it.
        std::string before, title, propsName, alias, after;
        std::vector<std::pair<std::string, std::string>> properties;  // name, value
        std::vector<std::pair<std::string, std::string>> saleValues;  // pid:vid, shown
        std::string propertyList;
    };
    // In the first case, "品牌:A#scln#B#cln#C" splits on ':' and ';' first, then decodes to the
    // value "A;B:C", so escaped separators land inside names and values. In the second, the first
    // #cln# becomes ':' while "cln##scln" lacks a closing #, so ":cln##scln" stays. Only the 颜色分类
    // pair matches the SKU's 1627207:28320, which is why the property lists leave it out.
    const std::vector<Case> cases = {
        {"escapes",
         "",
         "T",
         "1627207:28320:颜色分类:白色#cln#米;20000:3:品牌:A#scln#B#cln#C;1:2:尺寸#cln#长:10#scln#20cm;",
         "1627207:28320:白#scln#米#cln#色;",
         "",
         {{"颜色分类", "白色:米"}, {"品牌", "A;B:C"}, {"尺寸:长", "10;20cm"}},
         {{"1627207:28320", "白;米:色"}},
         "品牌:A//B:C;尺寸:长:10//20cm;"},
        {"an escape cut short or run together stays text",
         "",
         "T",
         "1627207:28320:颜色分类:#cln#cln##scln;20000:3:品牌:#cln;",
         "",
         "",
         {{"颜色分类", ":cln##scln"}, {"品牌", "#cln"}},
         {{"1627207:28320", ":cln##scln"}},
         "品牌:#cln;"},
        {"comment after the root element",
         "",
         "T",
         "1627207:28320:颜色分类:白色;",
         "",
         "<!--top011071.cm6-->\n",
         {{"颜色分类", "白色"}},
         {{"1627207:28320", "白色"}},
         ""},
        {"entities XML does not define, one declared in a DTD",
         "<!DOCTYPE item_get_response [<!ENTITY le \"x\">]>",
         "尺寸&le;10cm &nbsp;",
         "1627207:28320:颜色分类:白色;20000:3:尺寸:&#x2264;10cm;",
         "",
         "<!-- &le; -->",
         {{"颜色分类", "白色"}, {"尺寸", "≤10cm"}},
         {{"1627207:28320", "白色"}},
         "尺寸:≤10cm;"},
    };
    for (const Case& c : cases) {
        // The one SKU names 1627207:28320, the pair every case puts first in props_name.
        const std::string xml =
            "<?xml version=\"1.0\" encoding=\"utf-8\" ?>" + c.before +
            "<item_get_response><item><cid>50010850</cid>"
            "<title>" +
            c.title + "</title><props_name>" + c.propsName + "</props_name><property_alias>" + c.alias +
            "</property_alias><skus><sku><properties>1627207:28320</properties><price>9.00</price><quantity>4"
            "</quantity></sku></skus></item></item_get_response>" +
            c.after;
        const std::optional<OpenPlatformAnswer> answer = ReadOpenPlatformAnswer(xml);
        ASSERT_TRUE(answer && answer->item && !answer->error) << c.name;
        const OpenPlatformItem& item = *answer->item;
        EXPECT_TRUE(item.whole) << c.name;
        EXPECT_EQ(item.cid, "50010850") << c.name;
        EXPECT_EQ(item.title, c.title) << c.name;
        ASSERT_EQ(item.skus.size(), 1u) << c.name;
        EXPECT_EQ(item.skus[0].quantity, "4") << c.name;
        std::vector<std::pair<std::string, std::string>> properties;
        for (const OpenPlatformProperty& property : item.properties)
            properties.emplace_back(property.name, property.value);
        EXPECT_EQ(properties, c.properties) << c.name;
        std::vector<std::pair<std::string, std::string>> saleValues;
        // Each SKU pair is shown with its property_alias text when one is given, as "白;米:色" in the
        // first case, and otherwise with its props_name value.
        for (const ShownSaleValue& value : OpenPlatformSaleValues(item))
            saleValues.emplace_back(value.pv, value.shown);
        EXPECT_EQ(saleValues, c.saleValues) << c.name;
        // The pair used by a SKU is left out, and a semicolon inside a value is written as "//".
        // That is why the third case, whose only property is the SKU's, gives an empty list.
        EXPECT_EQ(OpenPlatformPropertyList(item), c.propertyList) << c.name;
    }
}

// Answers no gateway sends: each is read in one pass (in time and stack depth linear in its size), whatever it is.
TEST(ReadOpenPlatformAnswer, HostileAnswersEndQuickly) {
    const std::string head = "<item_get_response><item>";
    // 200,000 nested elements, far deeper than the reader keeps, followed later by a real cid that
    // must still be found.
    const std::string deep = [] {
        std::string opening;
        std::string closing;
        for (int i = 0; i < 200'000; ++i) {
            opening += "<a>";
            closing += "</a>";
        }
        return opening + "x" + closing;
    }();
    // Each input repeats a construct that could make a reader rescan from every position:
    // ampersands without an end, references that never end, stray end tags, unmatched '<' and a
    // long picture list to sort.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"nesting far beyond the cap", head + deep + "<cid>5</cid></item></item_get_response>"},
        {"nesting never closed", head + deep.substr(0, deep.size() / 2)},
        {"ampersands without a semicolon", head + "<title>" + std::string(2'000'000, '&') + "</title></item>"},
        {"character references without end",
         head + "<title>" + std::string(1'000'000, '#') + "&#" + std::string(1'000'000, '9') + ";</title>"},
        {"stray end tags", head +
                               [] {
                                   std::string tags;
                                   for (int i = 0; i < 200'000; ++i)
                                       tags += "</b>";
                                   return tags;
                               }()},
        {"open angle brackets", head + std::string(1'000'000, '<')},
        {"many pictures", head + "<item_imgs>" +
                              [] {
                                  std::string tags;
                                  for (int i = 0; i < 50'000; ++i)
                                      tags += "<item_img><url>//p.test/" + std::to_string(i) + ".jpg</url><position>" +
                                              std::to_string(50'000 - i) + "</position></item_img>";
                                  return tags;
                              }() +
                              "</item_imgs></item></item_get_response>"},
    };
    for (const auto& [name, xml] : cases) {
        const std::optional<OpenPlatformAnswer> answer = ReadOpenPlatformAnswer(xml);
        ASSERT_TRUE(answer && answer->item) << name;
        // The cid written after the deep nest must still be read.
        if (std::string(name) == "nesting far beyond the cap") {
            EXPECT_EQ(answer->item->cid, "5");
        }
        // Positions run from 50,000 down to 1, so sorting puts the last picture written, number
        // 49999 at position 1, first.
        if (std::string(name) == "many pictures") {
            ASSERT_EQ(answer->item->pictures.size(), 50'000u);
            EXPECT_EQ(answer->item->pictures.front(), "//p.test/49999.jpg");
        }
    }
}

}  // namespace
}  // namespace tallowin
