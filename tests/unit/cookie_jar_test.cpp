#include "web/cookie_jar.h"

#include <gtest/gtest.h>

#include "web/http_texts.h"

namespace tallowin {
namespace {

struct MergeCase {
    const char* jar;
    const char* pairs;
    const char* merged;
};

TEST(MergeCookiePairs, ReplacesAddsAndDropsPairs) {
    const MergeCase cases[] = {
        {"a=1; b=2", "b=3", "a=1; b=3;"},        // a known name takes the new value
        {"a=1", "c=3", "a=1; c=3;"},             // a new name goes to the end
        {"a=1; b=2", "b=", "a=1;"},              // an empty value drops the pair
        {"A=1", "a=2", "a=2;"},                  // names compare without letter case
        {"xb=1; b=2", "b=5", "xb=5; b=2;"},      // the first place the name occurs is the one replaced
        {"", "a=1; b=2;", "a=1; b=2;"},          // into an empty jar
        {"a=1;", "", "a=1;"},                    // nothing new
        {"", "", ""},                            //
        {"a=1", "junk; b=2", "a=1; b=2;"},       // a piece without "=" is no pair
        {"  a=1 ;  ", " b=2 ", "a=1; b=2;"},     // blanks at the ends do not count
        {"a=1; ;b=2", "c=3", "a=1; b=2; c=3;"},  // empty pieces leave nothing behind
    };
    for (const MergeCase& c : cases) {
        EXPECT_EQ(MergeCookiePairs(c.jar, c.pairs), c.merged) << "jar \"" << c.jar << "\" + \"" << c.pairs << "\"";
    }
}

TEST(RegistrableDomain, KeepsTheLastTwoLabels) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://shop1.shop-market.example/search.htm", "shop-market.example"},
        {"https://ITEM.Shop-Market.example:443/item.htm?id=1", "shop-market.example"},
        {"http://shop-market.example", "shop-market.example"},
        {"http://127.0.0.1:8080/", "0.1"},
        {"http://localhost:9/", "localhost"},
        {"a.b.example.org/x", "example.org"},
    };
    for (const auto& [address, domain] : cases)
        EXPECT_EQ(RegistrableDomain(address), domain) << address;
}

TEST(SplitPageAddress, FindsHostPortAndObject) {
    struct Case {
        const char* address;
        bool ok;
        bool secure;
        const char* host;
        int port;
        const char* object;
    };
    const Case cases[] = {
        {"http://Example.com/a/b?c=d", true, false, "example.com", 80, "/a/b?c=d"},
        {"example.com", true, false, "example.com", 80, "/"},
        {"example.com:8080/x", true, false, "example.com", 8080, "/x"},
        {"https://example.com/", true, true, "example.com", 443, "/"},
        {"HTTPS://example.com:8443", true, true, "example.com", 8443, "/"},
        {"http://example.com?x=http://other.com/", true, false, "example.com", 80, "/?x=http://other.com/"},
        {"http://example.com:/", true, false, "example.com", 80, "/"},
        {"http://", false, false, "", 0, ""},
        {"", false, false, "", 0, ""},
        {"http://example.com:99999/", false, false, "", 0, ""},
        {"http://a b.com/", false, false, "", 0, ""},
    };
    for (const Case& c : cases) {
        const auto parts = SplitPageAddress(c.address);
        ASSERT_EQ(parts.has_value(), c.ok) << c.address;
        if (!parts)
            continue;
        EXPECT_EQ(parts->secure, c.secure) << c.address;
        EXPECT_EQ(parts->host, c.host) << c.address;
        EXPECT_EQ(parts->port, c.port) << c.address;
        EXPECT_EQ(parts->object, c.object) << c.address;
    }
}

class CookieStore : public ::testing::Test {
protected:
    void SetUp() override { ClearCookieJar(); }
    void TearDown() override { ClearCookieJar(); }
};

TEST_F(CookieStore, BrowserCookiesReachTheRightAddresses) {
    AddBrowserCookie({.domain = ".example.com", .path = "/", .name = "d", .value = "1"});
    AddBrowserCookie({.domain = "example.com", .path = "/", .name = "h", .value = "2"});
    AddBrowserCookie({.domain = ".example.com", .path = "/shop", .name = "p", .value = "3"});
    AddBrowserCookie({.domain = ".example.com", .path = "/", .name = "s", .value = "4", .secure = true});
    AddBrowserCookie({.domain = ".example.com", .path = "/", .name = "old", .value = "5", .expires = 1000});
    AddBrowserCookie({.domain = ".other.com", .path = "/", .name = "o", .value = "6"});
    AddBrowserCookie({.domain = ".0.1", .path = "/", .name = "ip", .value = "7"});

    const std::pair<const char*, const char*> cases[] = {
        {"http://example.com/", "d=1; h=2"},
        {"http://www.example.com/", "d=1"},
        {"http://www.example.com/shop/item", "d=1; p=3"},
        {"http://www.example.com/shopping", "d=1"},
        {"https://www.example.com/", "d=1; s=4"},
        {"http://notexample.com/", ""},
        {"http://other.com/", "o=6"},
        {"http://0.1/", "ip=7"},
        {"http://127.0.0.1/", ""},  // an address by number has no subdomains
    };
    for (const auto& [address, expected] : cases)
        EXPECT_EQ(CookiesFor(address), expected) << address;
}

TEST_F(CookieStore, SiteCookiesCoverSubdomainsAndReplaceByName) {
    SetCookieFor("http://shop-market.example", "t", "1");
    SetCookieFor("http://shop-market.example", "t", "2");
    EXPECT_EQ(CookiesFor("http://shop-market.example"), "t=2");
    EXPECT_EQ(CookiesFor("http://shop1.shop-market.example/x"), "t=2");
    ClearCookieJar();
    EXPECT_EQ(CookiesFor("http://shop-market.example"), "");
}

TEST_F(CookieStore, ReceivedCookiesKeepTheirAttributes) {
    StoreReceivedCookie("www.example.com", "a=1; path=/; domain=.example.com");
    StoreReceivedCookie("www.example.com", "b=2");
    StoreReceivedCookie("www.example.com", "c=3; domain=com");       // too wide: host-only instead
    StoreReceivedCookie("www.example.com", "e=5; domain=evil.org");  // not this host's domain
    StoreReceivedCookie("www.example.com", "f=6; Max-Age=0");        // already expired
    StoreReceivedCookie("www.example.com", "g=7; Expires=Wed, 09 Jun 2100 10:18:14 GMT; Secure");
    StoreReceivedCookie("www.example.com", "no-value-here");
    EXPECT_EQ(CookiesFor("http://example.com/"), "a=1");
    EXPECT_EQ(CookiesFor("http://www.example.com/"), "a=1; b=2; c=3; e=5");
    EXPECT_EQ(CookiesFor("https://www.example.com/"), "a=1; b=2; c=3; e=5; g=7");
    EXPECT_EQ(CookiesFor("http://evil.org/"), "");
}

TEST_F(CookieStore, FieldsCannotInjectLines) {
    AddBrowserCookie(
        {.domain = ".example.com", .path = "/", .name = "a", .value = "1\n.evil.org\tTRUE\t/\tFALSE\t0\tx\ty"});
    EXPECT_EQ(CookiesFor("http://evil.org/"), "");
    EXPECT_EQ(CookiesFor("http://example.com/"), "a=1.evil.orgTRUE/FALSE0xy");
}

}  // namespace
}  // namespace tallowin
