/*
 * Tests the cookie jar in two forms. MergeCookiePairs works on jar strings of "name=value;" pairs
 * under the per-domain and overall caps set by SetCookieLimits. AddBrowserCookie, SetCookieFor,
 * StoreReceivedCookie and KeepTransferCookies fill one process-wide store, which CookiesFor reads
 * back per address. The address helpers RegistrableDomain and SplitPageAddress are checked by
 * table. Because the store and the limits are shared state, the fixtures clear the jar before and
 * after each test, and CookieCaps also puts the default limits back.
 */
#include "web/cookie_jar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "web/http_texts.h"
#include "web/limits.h"

namespace tallowin {
namespace {

struct MergeCase {
    const char* jar;
    const char* pairs;
    const char* merged;
};

TEST(MergeCookiePairs, ReplacesAddsAndDropsPairs) {
    // The merged jar is rebuilt: each kept pair ends with ";" and pairs are joined by one blank,
    // so the original spacing and empty pieces do not survive.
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

// Counts "=" signs as pairs, which holds only while values, like the "v" and "1" used here,
// contain none.
std::size_t PairCount(const std::string& jar) {
    return static_cast<std::size_t>(std::count(jar.begin(), jar.end(), '='));
}

// ManyPairs("n", 3) gives "n0=v; n1=v; n2=v; ", with the newest pair last.
std::string ManyPairs(const char* prefix, int count) {
    std::string pairs;
    for (int i = 0; i < count; ++i)
        pairs += std::string(prefix) + std::to_string(i) + "=v; ";
    return pairs;
}

class CookieCaps : public ::testing::Test {
protected:
    void SetUp() override { ClearCookieJar(); }
    void TearDown() override {
        ClearCookieJar();
        // SetCookieLimits({}) restores the default caps, so the small caps set in one test do not
        // reach the next.
        SetCookieLimits({});
    }
};

TEST_F(CookieCaps, MergeKeepsTheNewestPairsUpToTheDomainCap) {
    // A hostile answer with 20,000 cookies: only the last 180 can stay, and only they are merged.
    const std::string merged = MergeCookiePairs("old=1", ManyPairs("n", 20000));
    // With the default cap of 180 per domain, 20000 − 180 = 19820. So the pairs n19820 to n19999
    // stay and "old=1" is pushed out.
    EXPECT_EQ(PairCount(merged), 180u);
    EXPECT_EQ(merged.rfind("n19820=v; ", 0), 0u) << merged.substr(0, 40);
    EXPECT_TRUE(merged.ends_with("n19999=v;"));

    SetCookieLimits({.perDomain = 3, .inAll = 3000});
    const MergeCase cases[] = {
        {"a=1; b=2; c=3", "b=9", "a=1; b=9; c=3;"},       // a replacement makes no room
        {"a=1; b=2; c=3", "d=4", "b=2; c=3; d=4;"},       // the oldest pair goes
        {"a=1", "b=2; c=3; d=4; e=5", "c=3; d=4; e=5;"},  // only the last three are merged
        {"a=1; b=2; c=3; d=4", "", "b=2; c=3; d=4;"},     // a jar over the cap is cut too
    };
    for (const MergeCase& c : cases) {
        EXPECT_EQ(MergeCookiePairs(c.jar, c.pairs), c.merged) << "jar \"" << c.jar << "\" + \"" << c.pairs << "\"";
    }
}

TEST_F(CookieCaps, MergeStopsWhenAsked) {
    int asked = 0;
    // The stop callback returns false on its first call and true on its second, so only b=2 is
    // merged before the merge stops.
    const std::string merged = MergeCookiePairs("a=1", "b=2; c=3; d=4", [&asked] { return ++asked > 1; });
    EXPECT_EQ(merged, "a=1; b=2;");
    EXPECT_EQ(asked, 2);
    // Stopping at once still rewrites the jar in merged form.
    EXPECT_EQ(MergeCookiePairs("a=1", "b=2", [] { return true; }), "a=1;");
}

TEST_F(CookieCaps, StoreKeepsTheNewestCookiesPerDomainAndInAll) {
    for (int i = 0; i < 20000; ++i)
        AddBrowserCookie({.domain = ".hostile.example", .name = "h" + std::to_string(i), .value = "1"});
    const std::string hostile = CookiesFor("http://www.hostile.example/");
    EXPECT_EQ(PairCount(hostile), 180u);
    EXPECT_EQ(hostile.rfind("h19820=1; ", 0), 0u) << hostile.substr(0, 40);
    // Host cookies of the same registrable domain count towards its cap.
    AddBrowserCookie({.domain = "shop.hostile.example", .name = "host", .value = "1"});
    // The host cookie for shop.hostile.example takes a place under the domain's cap of 180 and
    // evicts the oldest h cookie. It is not sent to www, so 179 pairs reach that address.
    EXPECT_EQ(PairCount(CookiesFor("http://www.hostile.example/")), 179u);

    SetCookieLimits({.perDomain = 2, .inAll = 5});
    ClearCookieJar();
    for (const char* domain : {"a.example", "b.example", "c.example"}) {
        for (const char* name : {"x", "y", "z"})
            AddBrowserCookie({.domain = domain, .name = name, .value = "1"});
    }
    // Trace with 2 per domain and 5 in all: a keeps y and z; b's z evicts b's x; c's y makes six
    // cookies, so the oldest overall, a's y, goes; c's z evicts c's x. That leaves a with z alone.
    const std::pair<const char*, const char*> cases[] = {
        {"http://a.example/", "z=1"},  // the cap in all took its oldest cookie too
        {"http://b.example/", "y=1; z=1"},
        {"http://c.example/", "y=1; z=1"},
    };
    for (const auto& [address, expected] : cases)
        EXPECT_EQ(CookiesFor(address), expected) << address;
    // Replacing a cookie keeps its place and takes nobody's.
    AddBrowserCookie({.domain = "a.example", .name = "z", .value = "2"});
    EXPECT_EQ(CookiesFor("http://a.example/"), "z=2");
    EXPECT_EQ(CookiesFor("http://b.example/"), "y=1; z=1");
}

TEST_F(CookieCaps, TransfersHandBackWhatTheyChanged) {
    AddBrowserCookie({.domain = ".example.com", .name = "kept", .value = "1"});
    AddBrowserCookie({.domain = ".example.com", .name = "changed", .value = "1"});
    AddBrowserCookie({.domain = ".example.com", .name = "deleted", .value = "1"});
    // These are the cookies a transfer starts with; KeepTransferCookies compares them with what
    // the transfer ends with.
    const std::vector<BrowserCookie> sent = JarCookies();
    ASSERT_EQ(sent.size(), 3u);
    // Meanwhile another thread changes a cookie this transfer did not touch.
    AddBrowserCookie({.domain = ".example.com", .name = "kept", .value = "other thread"});

    std::vector<BrowserCookie> held;
    for (const BrowserCookie& cookie : sent) {
        // Each cookie goes through the cookie file line form and back, as a transfer through a
        // cookie file would.
        auto line = ParseCookieFileLine(CookieFileLine(cookie));
        ASSERT_TRUE(line);
        if (line->name == "changed")
            line->value = "2";
        if (line->name != "deleted")
            held.push_back(*line);
    }
    held.push_back({.domain = "www.example.com", .name = "added", .value = "3"});
    // Only the differences between sent and held are applied. "changed" takes 2, "deleted" is
    // removed and "added" is new. "kept", which the transfer left alone, keeps the other thread's
    // value.
    KeepTransferCookies(sent, held);
    EXPECT_EQ(CookiesFor("http://www.example.com/"), "kept=other thread; changed=2; added=3");
}

// The host is lowercased and cut to its last two dot-separated labels, with scheme, port and path
// dropped. A numeric address is cut the same way, giving "0.1", and a single label stays as it is.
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
    // Without a scheme, http is assumed, and the scheme matches in any letter case. The port
    // defaults to 80, or 443 for https, also after an empty ":". The host is lowercased, and the
    // object starts with "/" even when the address goes straight to "?". An empty host, a port
    // such as 99999 or a blank in the host gives no parts.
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

    // A dotted domain reaches that domain and its subdomains; a domain without the dot reaches
    // only its exact host. Path "/shop" matches "/shop/item" but not "/shopping". The secure
    // cookie goes only over https. Expires 1000 lies in the past, so "old" is never sent. Pairs
    // come out in the order they were added.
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
    // The cookie is stored for the site's registrable domain, so subdomains receive it. A second
    // value under the same name replaces the first.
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
    // The line break and tabs are dropped from the value, so it cannot start a second line naming
    // another domain.
    EXPECT_EQ(CookiesFor("http://example.com/"), "a=1.evil.orgTRUE/FALSE0xy");
}

}  // namespace
}  // namespace tallowin
