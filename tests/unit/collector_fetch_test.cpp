#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collector/item_fetch.h"
#include "market.h"

namespace tallowin {
namespace {

const char* const kSecret = "0123456789abcdef0123456789abcdef";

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

TEST(OpenApiRequestUrl, SortsDropsEmptyEntriesSignsRawValuesAndEncodesTheQuery) {
    const std::string address =
        OpenApiRequestUrl("http://gw.example/router/rest", "23361001", kSecret, "", "xml", "md5", "taobao.item.get",
                          {{"fields", kOpenApiItemFields}, {"num_iid", "123"}}, FixedClock());
    const std::string expected =
        "http://gw.example/router/rest?app_key=23361001&fields=" + PercentEncode(kOpenApiItemFields) +
        "&format=xml&method=taobao.item.get&num_iid=123&sign_method=md5&timestamp=2024-03-05%2009%3A07%3A01&v=2.0"
        "&sign=824AE54379AA26F71D074346044C2592";
    EXPECT_EQ(address, expected);
    EXPECT_EQ(address.find("session"), std::string::npos);
    EXPECT_NE(address.find("wireless_desc%20&"), std::string::npos) << "the trailing blank of fields is sent";
    EXPECT_EQ(address.find(' '), std::string::npos) << "an address holds no blank";
}

TEST(OpenApiRequestUrl, FieldListKeepsItsRepeatsAndTrailingBlank) {
    const std::string fields = kOpenApiItemFields;
    EXPECT_EQ(fields.size(), 411u);
    EXPECT_EQ(fields.back(), ' ');
}

TEST(OpenApiRequestUrl, SessionAndDefaultsWhenGiven) {
    const std::string address = OpenApiRequestUrl("https://gw/r", "k", "s", "abc", "", "", "m", {}, FixedClock());
    EXPECT_EQ(address.rfind("https://gw/r?app_key=k&format=xml&method=m&session=abc&sign_method=md5&timestamp=", 0), 0u)
        << address;
    EXPECT_EQ(address.substr(address.size() - 38).substr(0, 6), "&sign=");
}

TEST(OpenApiRequestUrl, EmptyKeyOrSecretGivesNoAddress) {
    EXPECT_EQ(OpenApiRequestUrl("http://gw", "", kSecret, "", "xml", "md5", "m", {}, FixedClock()), "");
    EXPECT_EQ(OpenApiRequestUrl("http://gw", "23361001", "", "", "xml", "md5", "m", {}, FixedClock()), "");
}

TEST(OpenApiTimestamp, PadsEveryPart) {
    EXPECT_EQ(OpenApiTimestamp(FixedClock()), "2024-03-05 09:07:01");
}

TEST(ItemProxyBody, SignsNumberAndSecretWithLowerCaseMd5OfGbkBytes) {
    EXPECT_EQ(ItemProxyBody("123", kSecret), "_id=123&m=f7e9860fcfea063f8501ee7f339e7116");
    EXPECT_EQ(ItemProxyBody("123中", kSecret), "_id=123中&m=72fffeb4ca896c69e7fb8952a1e60f42");
}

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
        int cursor = 0;
        std::vector<int> used;
        for (std::size_t i = 0; i < row.expected.size(); ++i) {
            cursor = AdvanceChannelCursor(cursor, row.channels);
            used.push_back(cursor);
        }
        EXPECT_EQ(used, row.expected) << row.channels << " channels";
    }
}

TEST(ChannelKind, LastTwoCharactersOfTheKeyChooseTheMethod) {
    EXPECT_EQ(KindOf({"12361099", kSecret}), ChannelKind::ItemProxy);
    EXPECT_EQ(KindOf({"12361088", kSecret}), ChannelKind::DirectAddress);
    EXPECT_EQ(KindOf({"12361089", kSecret}), ChannelKind::OpenPlatform);
    EXPECT_EQ(KindOf({"9", kSecret}), ChannelKind::OpenPlatform);
}

class RecordingRequests final : public PageRequests {
public:
    std::string Visit(const std::string& address, const HttpVisitOptions& options) override {
        calls.push_back({"Visit", address, options.method, options.postData, static_cast<bool>(options.cancel)});
        return "visit-answer";
    }
    std::string VisitThreaded(const std::string& address, const HttpVisitThreadedOptions& options) override {
        calls.push_back({"VisitThreaded", address, options.method == 1 ? "POST" : "GET", options.postData,
                         static_cast<bool>(options.cancel)});
        return "threaded-answer";
    }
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

    EXPECT_EQ(FetchItemData("123", {"12361099", kSecret}, endpoints, requests, cancel), "visit-answer");
    EXPECT_EQ(FetchItemData("123", {"12361088", kSecret}, endpoints, requests, cancel), "threaded-answer");
    EXPECT_EQ(FetchItemData("123", {"23361001", kSecret}, endpoints, requests, cancel), "visit-answer");
    ASSERT_EQ(requests.calls.size(), 3u);

    EXPECT_EQ(requests.calls[0].address, "http://127.0.0.1:9/item_get");
    EXPECT_EQ(requests.calls[0].method, "POST");
    EXPECT_EQ(requests.calls[0].body, ItemProxyBody("123", kSecret));
    EXPECT_EQ(requests.calls[1].kind, "VisitThreaded");
    EXPECT_EQ(requests.calls[1].address, "http://127.0.0.1:9/direct/item?id=123");
    EXPECT_EQ(requests.calls[2].address.rfind("http://127.0.0.1:9/router/rest?app_key=23361001&fields=", 0), 0u);
    EXPECT_NE(requests.calls[2].address.find("&method=taobao.item.get&num_iid=123&"), std::string::npos);
    for (const auto& call : requests.calls)
        EXPECT_TRUE(call.cancellable) << call.address;
}

TEST(FetchItemData, MissingAddressesGiveAnEmptyAnswerWithoutARequest) {
    RecordingRequests requests;
    const Endpoints none;
    for (const char* key : {"12361099", "12361088", "23361001"}) {
        EXPECT_EQ(FetchItemData("1", {key, kSecret}, none, requests, {}), "") << key;
    }
    EXPECT_TRUE(requests.calls.empty());
}

}  // namespace
}  // namespace tallowin
