// Connections on the wire: each thread keeps its own alive between requests, a connection the server
// closed is replaced, and no two threads ever send on one connection.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "market.h"
#include "raw_http_server.h"
#include "support.h"
#include "web/cookie_jar.h"
#include "web/http.h"

namespace tallowin {
namespace {

using testing_support::RawAnswer;
using testing_support::RawHttpServer;
using testing_support::RawKeepAliveAnswer;
using testing_support::RawReply;
using testing_support::RequestLine;

// The path of a request line, answered back as the body.
std::string PathOf(const std::string& request) {
    const std::string line = RequestLine(request);
    const std::size_t start = line.find(' ') + 1;
    return line.substr(start, line.find(' ', start) - start);
}

// Each of the four requests, GET of an address.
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

class KeepAlive : public ::testing::Test {
protected:
    void SetUp() override { ClearCookieJar(); }
    void TearDown() override { ClearCookieJar(); }
};

TEST_F(KeepAlive, ConsecutiveRequestsFromOneThreadUseOneConnection) {
    RawHttpServer server([](const std::string& request) {
        RawReply reply{RawKeepAliveAnswer(200, {"Set-Cookie: seen=1; Path=/"}, PathOf(request))};
        reply.keepOpen = true;
        return reply;
    });
    ASSERT_TRUE(server.Start());
    const auto requests = FourRequests();
    for (int i = 0; i < 5; ++i) {
        const std::string path = "/page" + std::to_string(i);
        EXPECT_EQ(requests[static_cast<std::size_t>(i) % requests.size()](server.Base() + path), path);
    }
    EXPECT_EQ(server.Requests().size(), 5u);
    EXPECT_EQ(server.Connections(), 1);
}

TEST_F(KeepAlive, ServersThatCloseAfterEachAnswerStillAnswerEveryRequest) {
    struct Case {
        const char* name;
        std::string (*answer)(int, const std::vector<std::string>&, const std::string&);
    };
    // Without "Connection: close" the client only learns of the close when it looks at the connection again.
    const Case cases[] = {{"says it closes", RawAnswer}, {"closes without a word", RawKeepAliveAnswer}};
    for (const Case& c : cases) {
        RawHttpServer server([&c](const std::string& request) { return RawReply{c.answer(200, {}, PathOf(request))}; });
        ASSERT_TRUE(server.Start());
        int index = 0;
        for (int round = 0; round < 2; ++round) {
            for (const auto& request : FourRequests()) {
                const std::string path = "/closing" + std::to_string(index++);
                EXPECT_EQ(request(server.Base() + path), path) << c.name;
            }
        }
        EXPECT_EQ(server.Connections(), 8) << c.name;
    }
}

TEST_F(KeepAlive, TwoThreadsNeverShareAConnection) {
    RawHttpServer server([](const std::string& request) {
        RawReply reply{RawKeepAliveAnswer(200, {}, PathOf(request))};
        reply.keepOpen = true;
        return reply;
    });
    ASSERT_TRUE(server.Start());
    // The two threads take turns, so that a connection one of them left idle is there for the other to take.
    std::atomic<int> turn{0};
    std::atomic<int> wrong{0};
    constexpr int kRounds = 6;
    auto work = [&](int thread) {
        for (int round = 0; round < kRounds; ++round) {
            while (turn.load() % 2 != thread)
                std::this_thread::yield();
            const std::string path = "/t" + std::to_string(thread) + "/" + std::to_string(round);
            if (HttpVisit(server.Base() + path) != path)
                ++wrong;
            ++turn;
        }
    };
    std::thread first(work, 0);
    std::thread second(work, 1);
    first.join();
    second.join();
    EXPECT_EQ(wrong.load(), 0);

    const std::vector<std::string> requests = server.Requests();
    const std::vector<int> connections = server.RequestConnections();
    ASSERT_EQ(requests.size(), 2u * kRounds);
    std::set<int> used[2];
    for (std::size_t i = 0; i < requests.size(); ++i)
        used[PathOf(requests[i]).starts_with("/t1/") ? 1 : 0].insert(connections[i]);
    EXPECT_EQ(used[0].size(), 1u);
    EXPECT_EQ(used[1].size(), 1u);
    EXPECT_NE(*used[0].begin(), *used[1].begin());
}

TEST_F(KeepAlive, SampleMarketCountsConnectionsOverHttpAndHttps) {
    struct Case {
        const char* name;
        int keepAliveRequests;
        long connections;  // for five requests on each port
    };
    const Case cases[] = {{"kept alive", 1000, 2}, {"closed after each answer", 1, 10}};
    for (const Case& c : cases) {
        market::MarketOptions options;
        options.keepAliveRequests = c.keepAliveRequests;
        market::SampleMarket market(options);
        ASSERT_TRUE(market.Start());
        testing_support::ScopedEnv trust("TALLOWIN_CA_FILE", market.CaFile());
        for (const std::string& base : {market.BaseUrl(), market.HttpsBaseUrl()}) {
            for (int i = 0; i < 5; ++i)
                EXPECT_NE(HttpVisit(base + "/maker/start.htm"), "") << c.name << " " << base;
        }
        EXPECT_EQ(market.State().connectionCount.load(), c.connections) << c.name;
    }
}

// A worker's requests over TLS, of every kind and with pauses between them as when an item in between goes through
// another channel, keep one connection: no new handshake per item.
TEST_F(KeepAlive, RequestsOverHttpsOfEveryKindKeepTheirConnectionThroughPauses) {
    market::MarketOptions options;
    options.keepAliveSeconds = 15;  // as marketplace servers keep them
    market::SampleMarket market(options);
    ASSERT_TRUE(market.Start());
    testing_support::ScopedEnv trust("TALLOWIN_CA_FILE", market.CaFile());
    const auto requests = FourRequests();
    constexpr int kRequests = 120;
    for (int i = 0; i < kRequests; ++i) {
        if (i == kRequests / 3 || i == 2 * kRequests / 3)
            std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        EXPECT_NE(requests[static_cast<std::size_t>(i) % requests.size()](market.HttpsBaseUrl() + "/maker/start.htm"),
                  "")
            << i;
    }
    const long connections = market.State().connectionCount.load();
    EXPECT_LT(static_cast<double>(connections) / kRequests, 0.02) << connections << " connections";
}

}  // namespace
}  // namespace tallowin
