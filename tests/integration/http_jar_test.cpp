/*
 * Tests which request functions read and write the process-wide cookie jar, and how they treat
 * HTTPS trust. A RawHttpServer running CookieSite either sets the cookie named in the path or
 * echoes back the Cookie line it received, so each test can see exactly what a request sent. The
 * fixtures clear the jar in SetUp and TearDown so that no cookie carries over between tests.
 * XmlHttpVisitEx shares one jar across each registrable domain, five workers use the jar at once,
 * and an HTTPS fixture trusts its own test authority only through TALLOWIN_CA_FILE.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "raw_http_server.h"
#include "support.h"
#include "test_ca.h"
#include "web/cookie_jar.h"
#include "web/http.h"

namespace tallowin {
namespace {

using testing_support::RawAnswer;
using testing_support::RawHttpServer;
using testing_support::RawReply;
using testing_support::RequestHeaderLines;
using testing_support::RequestLine;

// Returns "(none)" when there is no Cookie header, so a missing header can be told apart from an
// empty one.
std::string CookieLineOf(const std::string& request) {
    for (const std::string& line : RequestHeaderLines(request)) {
        if (line.rfind("Cookie: ", 0) == 0)
            return line.substr(8);
    }
    return "(none)";
}

// /set/NAME=VALUE sets that cookie for the whole site; every other path answers with the Cookie line it got.
RawReply CookieSite(const std::string& request) {
    const std::string line = RequestLine(request);
    const std::size_t set = line.find(" /set/");
    if (set != std::string::npos) {
        // For example "GET /set/s=1 HTTP/1.1" gives "s=1".
        const std::string pair = line.substr(set + 6, line.find(' ', set + 6) - set - 6);
        // Without a Domain attribute, the cookie belongs to the requested host only.
        return {RawAnswer(200, {"Set-Cookie: " + pair + "; Path=/"}, "set")};
    }
    return {RawAnswer(200, {}, CookieLineOf(request))};
}

// The pairs of a cookie text in sorted order: a request sends its jar's cookies in the jar's own order.
std::string Sorted(const std::string& pairs) {
    // Splits on "; "; the loop runs while at <= size so the last piece is kept. For example "t=2;
    // s=1" gives "s=1; t=2", and an empty text gives one empty piece and returns "".
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at <= pairs.size();) {
        const std::size_t end = std::min(pairs.find("; ", at), pairs.size());
        pieces.push_back(pairs.substr(at, end - at));
        at = end + 2;
    }
    std::sort(pieces.begin(), pieces.end());
    std::string joined;
    for (const std::string& piece : pieces)
        joined += (joined.empty() ? "" : "; ") + piece;
    return joined;
}

class Jar : public ::testing::Test {
protected:
    void SetUp() override {
        ClearCookieJar();
        ASSERT_TRUE(server_.Start());
    }
    void TearDown() override { ClearCookieJar(); }
    std::string Base() const { return server_.Base(); }
    // Reaches the same server under another host name, so cookie scoping by host can be tested.
    std::string Site(const std::string& host) const { return "http://" + host + ":" + std::to_string(server_.Port()); }

    RawHttpServer server_{CookieSite};
};

TEST_F(Jar, RequestsWithoutOwnCookiesShareTheJar) {
    EXPECT_EQ(HttpVisit(Base() + "/set/s=1"), "set");
    EXPECT_EQ(HttpVisitThreaded(Base() + "/set/t=2"), "set");
    // Both calls stored the cookie they received, so the jar now holds both.
    EXPECT_EQ(CookiesFor(Base() + "/"), "s=1; t=2");

    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> call;
        std::string cookieLine;
    };
    // Calls without their own cookies send the jar's cookies; calls given their own cookies send
    // only those; XmlHttpVisit sends no Cookie header at all.
    const Case cases[] = {
        {"HttpVisit uses the jar", [](const std::string& a) { return HttpVisit(a); }, "s=1; t=2"},
        {"HttpVisitThreaded uses the jar", [](const std::string& a) { return HttpVisitThreaded(a); }, "s=1; t=2"},
        {"own cookies only",
         [](const std::string& a) {
             HttpVisitOptions options;
             options.cookies = "own=1";
             return HttpVisit(a, options);
         },
         "own=1"},
        {"own cookies only, threaded",
         [](const std::string& a) {
             HttpVisitThreadedOptions options;
             options.cookies = "own=2";
             return HttpVisitThreaded(a, options);
         },
         "own=2"},
        {"picture requests carry their own cookies only", [](const std::string& a) { return XmlHttpVisit(a); },
         "(none)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Sorted(c.call(Base() + "/echo")), c.cookieLine) << c.name;
}

TEST_F(Jar, CookiesArrivingWithOwnCookiesAreKeptOnlyWhenAsked) {
    HttpVisitOptions options;
    options.cookies = "own=1";
    // Cookies that arrive on requests with their own cookies, or on XmlHttpVisit, are dropped, so
    // the jar stays empty.
    EXPECT_EQ(HttpVisit(Base() + "/set/dropped=1", options), "set");
    HttpVisitThreadedOptions threaded;
    threaded.cookies = "own=1";
    EXPECT_EQ(HttpVisitThreaded(Base() + "/set/dropped=2", threaded), "set");
    EXPECT_EQ(XmlHttpVisit(Base() + "/set/dropped=3"), "set");
    EXPECT_EQ(CookiesFor(Base()), "");

    // With keepReceivedCookies set, the arriving cookie is stored and later requests send it.
    options.keepReceivedCookies = true;
    EXPECT_EQ(HttpVisit(Base() + "/set/kept=1", options), "set");
    EXPECT_EQ(CookiesFor(Base()), "kept=1");
    EXPECT_EQ(HttpVisit(Base() + "/echo"), "kept=1");
}

TEST_F(Jar, BrowserCookiesReachRequests) {
    AddBrowserCookie({.domain = "127.0.0.1", .path = "/", .name = "login", .value = "yes"});
    EXPECT_EQ(HttpVisit(Base() + "/echo"), "login=yes");
    EXPECT_EQ(HttpVisitThreaded(Base() + "/echo"), "login=yes");
}

TEST_F(Jar, SecondTriesShareOneJarPerRegistrableDomain) {
    // Names under "localhost" reach this machine without a resolver: a.shop.localhost and b.shop.localhost
    // both belong to the jar of shop.localhost.
    std::string address = Site("a.shop.localhost") + "/set/v=2";
    XmlHttpVisitExOptions first;
    first.cookies = "u=1";
    EXPECT_EQ(XmlHttpVisitEx(address, first), "set");
    // The request sent the given cookies as "u=1;", and afterwards first.cookies holds that text
    // plus the received v=2; the jar for shop.localhost has both pairs.
    EXPECT_EQ(CookieLineOf(server_.LastRequest()), "u=1;");
    EXPECT_EQ(first.cookies, "u=1; v=2;");
    EXPECT_EQ(CookiesFor("http://shop.localhost/"), "u=1; v=2");

    std::string other = "b.shop.localhost:" + std::to_string(server_.Port()) + "/echo";
    XmlHttpVisitExOptions second;
    // b.shop.localhost gets the cookies stored through a.shop.localhost because both belong to
    // shop.localhost.
    EXPECT_EQ(XmlHttpVisitEx(other, second), "u=1; v=2;");
    EXPECT_EQ(other, "http://b.shop.localhost:" + std::to_string(server_.Port()) + "/echo");
    EXPECT_EQ(second.cookies, "u=1; v=2;");

    // The jar's cookies cover the domain's hosts for the other requests too.
    EXPECT_EQ(Sorted(HttpVisit(Site("c.shop.localhost") + "/echo")), "u=1; v=2");

    std::string elsewhere = Base() + "/echo";
    XmlHttpVisitExOptions third;
    EXPECT_EQ(XmlHttpVisitEx(elsewhere, third), "(none)");

    XmlHttpVisitExOptions replace;
    replace.cookies = "u=7";
    // The given u=7 takes the place of the jar's u=1, the jar's v=2 is still added, and the
    // options come back holding the merged line.
    EXPECT_EQ(XmlHttpVisitEx(other, replace), "u=7; v=2;");
    EXPECT_EQ(replace.cookies, "u=7; v=2;");
}

TEST_F(Jar, FiveWorkersAtOnce) {
    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    // Five workers each run 20 rounds of setting a cookie, echoing it and adding a browser cookie.
    for (int worker = 1; worker <= 5; ++worker) {
        workers.emplace_back([this, worker, &wrong] {
            for (int round = 0; round < 20; ++round) {
                const std::string pair = "w" + std::to_string(worker) + "=" + std::to_string(round);
                if (HttpVisit(Base() + "/set/" + pair) != "set")
                    ++wrong;
                const std::string sent = HttpVisitThreaded(Base() + "/echo");
                // A worker only checks for its own pair, since the other workers keep changing
                // theirs.
                if (sent.find(pair) == std::string::npos)
                    ++wrong;
                AddBrowserCookie({.domain = ".example.com", .path = "/", .name = pair, .value = "x"});
                // Cookies for .example.com pile up alongside the others; they never reach
                // 127.0.0.1.
                if (CookiesFor("http://example.com/").empty())
                    ++wrong;
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(wrong.load(), 0);
    // Each worker's last round is 19, and only the cookies set through /set are listed for
    // 127.0.0.1.
    EXPECT_EQ(Sorted(CookiesFor(Base())), "w1=19; w2=19; w3=19; w4=19; w5=19");
}

// An HTTPS site signed by a test authority that only TALLOWIN_CA_FILE makes trusted.
class Https : public ::testing::Test {
protected:
    void SetUp() override {
        ClearCookieJar();
        const market::TestAuthority authority = market::MakeTestAuthority({"127.0.0.1", "localhost"});
        ASSERT_FALSE(authority.caCertPem.empty());
        caFile_ = (dir_.path() / "ca.pem").string();
        const std::string certFile = (dir_.path() / "cert.pem").string();
        const std::string keyFile = (dir_.path() / "key.pem").string();
        ASSERT_TRUE(testing_support::WriteFileBytes(caFile_, authority.caCertPem));
        ASSERT_TRUE(testing_support::WriteFileBytes(certFile, authority.serverCertPem));
        ASSERT_TRUE(testing_support::WriteFileBytes(keyFile, authority.serverKeyPem));
        server_ = std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str());
        server_->Get("/secure", [](const httplib::Request& request, httplib::Response& response) {
            // A Secure cookie, together with an echo of the Cookie header the request sent.
            response.set_header("Set-Cookie", "sc=1; Path=/; Secure");
            response.set_content("secure body " + request.get_header_value("Cookie"), "text/plain");
        });
        port_ = server_->bind_to_any_port("127.0.0.1");
        ASSERT_GT(port_, 0);
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        // Waits until the server thread is listening, so no request is made before the server can
        // accept it.
        while (!server_->is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    void TearDown() override {
        // stop() ends the listening loop, so the join that follows can return.
        server_->stop();
        thread_.join();
        ClearCookieJar();
    }
    std::string Address(const std::string& host) const {
        return "https://" + host + ":" + std::to_string(port_) + "/secure";
    }

    testing_support::TempDir dir_;
    std::string caFile_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
};

// Wraps the four request functions in one signature; XmlHttpVisitEx takes its address and options
// by reference, so the wrapper gives it local copies.
std::vector<std::function<std::string(const std::string&)>> FourRequests() {
    return {
        [](const std::string& a) { return HttpVisit(a); },
        [](const std::string& a) { return HttpVisitThreaded(a); },
        [](const std::string& a) { return XmlHttpVisit(a); },
        [](const std::string& a) {
            std::string address = a;
            XmlHttpVisitExOptions options;
            return XmlHttpVisitEx(address, options);
        },
    };
}

TEST_F(Https, AllFourSpeakTlsWithTheExtraAuthority) {
    // The environment variable is set only for the duration of this test's scope.
    testing_support::ScopedEnv trust("TALLOWIN_CA_FILE", caFile_);
    int index = 0;
    for (const auto& request : FourRequests()) {
        // Each of the four requests is tried under both names on the certificate.
        for (const char* host : {"127.0.0.1", "localhost"}) {
            const std::string body = request(Address(host));
            EXPECT_EQ(body.rfind("secure body", 0), 0u) << "request " << index << " " << host << ": " << body;
        }
        ++index;
    }
    // The secure cookie went into the jar and comes back over TLS only.
    EXPECT_EQ(HttpVisit(Address("127.0.0.1")), "secure body sc=1");
    EXPECT_EQ(CookiesFor("http://127.0.0.1/"), "");
}

TEST_F(Https, UntrustedCertificatesAreRefused) {
    // An empty setting and a path to a missing file both leave the test authority untrusted, so
    // every request returns an empty body.
    testing_support::ScopedEnv noTrust("TALLOWIN_CA_FILE", "");
    for (const auto& request : FourRequests())
        EXPECT_EQ(request(Address("127.0.0.1")), "");
    testing_support::ScopedEnv missing("TALLOWIN_CA_FILE", (dir_.path() / "missing.pem").string());
    for (const auto& request : FourRequests())
        EXPECT_EQ(request(Address("127.0.0.1")), "");
}

}  // namespace
}  // namespace tallowin
