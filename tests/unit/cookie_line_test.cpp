// A pasted cookie line and the system store's line reach the jar under the jar's own rules.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "web/cookie_jar.h"

#ifdef _WIN32
// clang-format off
#include <windows.h>
#include <wininet.h>
// clang-format on
#include <ctime>
#endif

namespace tallowin {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

struct LineCase {
    const char* line;
    Pairs pairs;
    std::vector<std::string> missing;
};

TEST(CookieLine, ParsesPairsAndNamesTheMissingLoginCookies) {
    const LineCase cases[] = {
        {"cookie2=abc; _nk_=seller", {{"cookie2", "abc"}, {"_nk_", "seller"}}, {}},
        // As copied from a browser's request headers, name and line breaks included.
        {"Cookie: t=1;\r\n cookie2=abc\n unb=42 ", {{"t", "1"}, {"cookie2", "abc"}, {"unb", "42"}}, {}},
        {"cookie2=abc; tracknick=x;", {{"cookie2", "abc"}, {"tracknick", "x"}}, {}},
        {"_nk_=seller", {{"_nk_", "seller"}}, {"cookie2"}},
        {"cookie2=; _nk_=seller", {{"cookie2", ""}, {"_nk_", "seller"}}, {"cookie2"}},
        {"cookie2=abc", {{"cookie2", "abc"}}, {"_nk_"}},
        {"", {}, {"cookie2", "_nk_"}},
        // Pieces without a name, with blanks or control characters inside are no pairs.
        {"junk; =v; a b=1; c=d e; f=\x01; g=h=i", {{"g", "h=i"}}, {"cookie2", "_nk_"}},
        {"COOKIE2=abc; _NK_=x", {{"COOKIE2", "abc"}, {"_NK_", "x"}}, {"cookie2", "_nk_"}},
    };
    for (const LineCase& c : cases) {
        const Pairs pairs = ParseCookieLine(c.line);
        EXPECT_EQ(pairs, c.pairs) << c.line;
        EXPECT_EQ(MissingLoginCookies(pairs), c.missing) << c.line;
    }
}

struct StoreCase {
    const char* site;     // the login page
    const char* request;  // a later page request
    const char* sent;     // what it carries
};

TEST(CookieLine, StoresPairsForTheSiteOfTheLoginPage) {
    const StoreCase cases[] = {
        {"https://login.shop.localhost/member/login.jhtml", "https://item.shop.localhost/item.htm?id=1",
         "cookie2=abc; _nk_=x"},
        {"https://login.shop.localhost/", "http://shop1.shop.localhost/", "cookie2=abc; _nk_=x"},
        {"https://login.shop.localhost/", "https://detail.mall.localhost/item.htm", ""},
        {"http://127.0.0.1:8080/login.htm", "http://127.0.0.1:9090/item.htm", "cookie2=abc; _nk_=x"},
        {"http://127.0.0.1:8080/login.htm", "http://127.0.0.2/item.htm", ""},
        {"not an address", "https://item.shop.localhost/", ""},
    };
    for (const StoreCase& c : cases) {
        ClearCookieJar();
        const int stored = StoreCookieLine(c.site, "cookie2=abc; _nk_=x; bad pair");
        EXPECT_EQ(stored, std::string(c.site).starts_with("http") ? 2 : 0) << c.site;
        EXPECT_EQ(CookiesFor(c.request), c.sent) << c.site << " -> " << c.request;
    }
    // A later line replaces a cookie of the same name.
    ClearCookieJar();
    StoreCookieLine("https://login.shop.localhost/", "cookie2=old");
    StoreCookieLine("https://login.shop.localhost/", "cookie2=new");
    EXPECT_EQ(CookiesFor("https://item.shop.localhost/"), "cookie2=new");
    ClearCookieJar();
}

#ifdef _WIN32
// What the system's web-browser control leaves in the system's store, HttpOnly session cookie included, is what
// the login window hands over when it closes.
TEST(SystemCookieLine, CookiesOfTheSystemStoreReachTheJar) {
    const std::string value = "v" + std::to_string(std::time(nullptr));
    const std::wstring wideValue(value.begin(), value.end());
    const std::wstring session = L"cookie2=" + wideValue + L"; path=/; HttpOnly";
    const std::wstring nick = L"_nk_=seller; path=/";
    const wchar_t* site = L"http://127.0.0.1:8765/login.htm";
    ASSERT_NE(InternetSetCookieExW(site, nullptr, session.c_str(), INTERNET_COOKIE_HTTPONLY, 0), 0u);
    ASSERT_NE(InternetSetCookieExW(site, nullptr, nick.c_str(), 0, 0), 0u);

    const std::string line = SystemCookieLine("http://127.0.0.1:8765/login.htm");
    EXPECT_NE(line.find("cookie2=" + value), std::string::npos) << line;
    EXPECT_TRUE(MissingLoginCookies(ParseCookieLine(line)).empty()) << line;
    ClearCookieJar();
    EXPECT_EQ(StoreCookieLine("http://127.0.0.1:8765/login.htm", line), 2) << line;
    const std::string sent = CookiesFor("http://127.0.0.1:8765/item.htm?id=1");
    EXPECT_NE(sent.find("cookie2=" + value), std::string::npos) << sent;
    EXPECT_NE(sent.find("_nk_=seller"), std::string::npos) << sent;
    ClearCookieJar();
}
#else
TEST(SystemCookieLine, NoSystemStoreOutsideWindows) {
    EXPECT_EQ(SystemCookieLine("http://127.0.0.1:8765/"), "");
}
#endif

}  // namespace
}  // namespace tallowin
