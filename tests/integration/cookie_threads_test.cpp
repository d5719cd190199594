// Five threads setting and reading cookies of one domain at once, through the store's own calls and
// through requests whose answers set cookies (run under ThreadSanitizer too).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "raw_http_server.h"
#include "web/cookie_jar.h"
#include "web/http.h"

namespace tallowin {
namespace {

using testing_support::RawHttpServer;
using testing_support::RawKeepAliveAnswer;
using testing_support::RawReply;
using testing_support::RequestHeaderLines;
using testing_support::RequestLine;

// /set/NAME=VALUE sets that cookie for the whole domain; every other path answers with the Cookie line it got.
RawReply SharedDomainSite(const std::string& request) {
    // Keeps the value of the last Cookie header, without the "Cookie: " prefix.
    const std::string line = RequestLine(request);
    std::string cookies;
    for (const std::string& header : RequestHeaderLines(request)) {
        if (header.starts_with("Cookie: "))
            cookies = header.substr(8);
    }
    // The pair runs from after " /set/" up to the next space; for example "GET /set/r2=5 HTTP/1.1"
    // gives "r2=5".
    const std::size_t set = line.find(" /set/");
    RawReply reply;
    if (set != std::string::npos) {
        const std::string pair = line.substr(set + 6, line.find(' ', set + 6) - set - 6);
        // Domain=shared.localhost lets a cookie set through wN.shared.localhost reach every host
        // under shared.localhost.
        reply.bytes = RawKeepAliveAnswer(200, {"Set-Cookie: " + pair + "; Domain=shared.localhost; Path=/"}, "set");
    } else {
        reply.bytes = RawKeepAliveAnswer(200, {}, cookies);
    }
    // Keeps the connection open after each answer.
    reply.keepOpen = true;
    return reply;
}

// Wrapping both sides in "; " and ";" matches whole pairs only; for example "b1=1" is not found in
// "b1=10; r1=3".
bool Holds(const std::string& pairs, const std::string& pair) {
    return ("; " + pairs + ";").find("; " + pair + ";") != std::string::npos;
}

TEST(CookieThreads, FiveThreadsSetAndReadOneDomain) {
    // The jar is process-wide, so it is cleared before and after the test to keep other tests out
    // of it.
    ClearCookieJar();
    RawHttpServer server(SharedDomainSite);
    ASSERT_TRUE(server.Start());
    const std::string port = std::to_string(server.Port());
    constexpr int kThreads = 5;
    constexpr int kRounds = 15;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread uses its own host wN.shared.localhost, and all of them share one domain.
            const std::string site = "http://w" + std::to_string(t) + ".shared.localhost:" + port;
            for (int round = 0; round < kRounds; ++round) {
                // Each round overwrites the thread's two cookies: bN through the store's own call,
                // rN through a server answer.
                const std::string own = "b" + std::to_string(t) + "=" + std::to_string(round);
                const std::string received = "r" + std::to_string(t) + "=" + std::to_string(round);
                AddBrowserCookie(
                    {.domain = ".shared.localhost", .path = "/", .name = own.substr(0, 2), .value = own.substr(3)});
                if (HttpVisit(site + "/set/" + received) != "set")
                    ++wrong;
                // The threaded request must send both of the thread's current cookies, whatever
                // the other threads are doing.
                const std::string sent = HttpVisitThreaded(site + "/echo");
                if (!Holds(sent, own) || !Holds(sent, received))
                    ++wrong;
                const std::string read = CookiesFor(site + "/");
                if (!Holds(read, own) || !Holds(read, received))
                    ++wrong;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);

    // After all threads have joined, each cookie holds its last round's value, which is kRounds -
    // 1, that is 14.
    std::vector<std::string> expected;
    for (int t = 0; t < kThreads; ++t) {
        expected.push_back("b" + std::to_string(t) + "=" + std::to_string(kRounds - 1));
        expected.push_back("r" + std::to_string(t) + "=" + std::to_string(kRounds - 1));
    }
    const std::string all = CookiesFor("http://shared.localhost/");
    for (const std::string& pair : expected)
        EXPECT_TRUE(Holds(all, pair)) << pair << " in " << all;
    // Ten '=' signs mean exactly the ten expected pairs, with no stale or duplicated cookie.
    EXPECT_EQ(std::count(all.begin(), all.end(), '='), 2 * kThreads) << all;
    ClearCookieJar();
}

}  // namespace
}  // namespace tallowin
