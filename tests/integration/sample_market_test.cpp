/*
 * Exercises the sample market server that the integration tests run against. It checks loopback
 * HTTP and HTTPS serving with a test certificate authority, and the endpoints file the server
 * writes for the collector. It also covers latency, the start-page notice and fault injection.
 * Faults can be set by hand per key, or drawn from a seed; seeded faults repeat across servers,
 * hit only item requests, and each produce a known kind of broken answer.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <map>
#include <string>

#include "item_routes.h"
#include "market.h"
#include "settings/start_page.h"
#include "support.h"
#include "web/codepage.h"

namespace {

TEST(SampleMarket, ServesHttpAndHttpsOnLoopbackAndWritesEndpoints) {
    market::SampleMarket server;
    ASSERT_TRUE(server.Start());
    // rfind with start 0 only matches at the front, so this checks that HostPort begins with the
    // loopback prefix.
    EXPECT_EQ(server.HostPort().rfind("127.0.0.1:", 0), 0u);

    httplib::SSLClient client("127.0.0.1", server.HttpsPort());
    // Verification against the server's own CA file makes the 404 prove that a full TLS handshake
    // took place.
    client.set_ca_cert_path(server.CaFile().c_str());
    client.enable_server_certificate_verification(true);
    const auto answer = client.Get("/no-such-page");
    ASSERT_TRUE(answer) << "TLS handshake against the test authority failed";
    EXPECT_EQ(answer->status, 404);

    testing_support::TempDir home;
    ASSERT_TRUE(server.WriteEndpointsFile(home.str()));
    const std::string endpoints = testing_support::ReadFileBytes(home.path() / "options" / "endpoints.ini");
    // The item-host line must carry the server's host and port and end in CRLF.
    EXPECT_NE(endpoints.find("TaobaoItemHost=" + server.HostPort() + "\r\n"), std::string::npos);
}

TEST(SampleMarket, FaultsAnswerInsteadOfTheRoute) {
    market::MarketOptions options;
    options.https = false;
    market::SampleMarket server(options);
    ASSERT_TRUE(server.Start());
    httplib::Response response;
    server.State().SetFault("k", market::Fault::ErrorPage);
    // Delay reports a set fault by filling the response, here with status 500, and returns false
    // for keys without one.
    EXPECT_TRUE(server.State().Delay("k", response));
    EXPECT_EQ(response.status, 500);
    EXPECT_FALSE(server.State().Delay("other", response));
}

// The latency holds every delayed answer back from the request's arrival, each request of a kept-alive
// connection anew.
TEST(SampleMarket, HoldsEachDelayedAnswerForTheLatency) {
    market::MarketOptions options;
    options.https = false;
    options.latencyMs = 80;
    market::SampleMarket server(options);
    ASSERT_TRUE(server.Start());
    httplib::Client client("127.0.0.1", server.Port());
    client.set_keep_alive(true);
    for (const std::string id : {"640000000001", "640000000002"}) {
        const auto sent = std::chrono::steady_clock::now();
        const auto page = client.Get("/item.htm?id=" + id);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200);
        EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(80)) << id;
    }
    EXPECT_EQ(server.State().requestCount.load(), 2);
}

TEST(SampleMarket, StartPageNoticeEndsItsLine) {
    market::MarketOptions options;
    options.https = false;
    market::SampleMarket server(options);
    ASSERT_TRUE(server.Start());
    httplib::Client client("127.0.0.1", server.Port());
    const auto page = client.Get("/maker/start.htm");
    ASSERT_TRUE(page);
    const std::string notice = tallowin::StartPageNotice(page->body);
    ASSERT_GE(notice.size(), 2u);
    EXPECT_EQ(notice.substr(notice.size() - 2), "\r\n") << "the first log line starts on a line of its own";
}

TEST(SampleMarket, InjectsEveryFaultKindAtAFixedSeedOnItemRequestsOnly) {
    market::MarketOptions options;
    options.https = false;
    options.faultPercent = 10;
    options.faultSeed = 7;
    options.oversizeBytes = 300 * 1024;
    market::SampleMarket server(options);
    ASSERT_TRUE(server.Start());
    server.State().timeoutSeconds = 1;
    // again is never started; only its ItemFault answers must match the first server's.
    market::SampleMarket again(options);  // same seed, same faults

    // Item number of the first item (from 1000) that meets each kind.
    std::map<market::Fault, std::string> first;
    int faulted = 0;
    for (int n = 1000; n < 3000; ++n) {
        const std::string id = std::to_string(n);
        const market::Fault fault = server.State().ItemFault(id);
        EXPECT_EQ(fault, again.State().ItemFault(id));
        faulted += fault != market::Fault::None ? 1 : 0;
        // emplace leaves an existing key alone, so each kind keeps the lowest item number that
        // drew it.
        first.emplace(fault, id);
    }
    // About 10 percent of the 2000 items, so 200, must fault, give or take 60.
    EXPECT_NEAR(faulted, 200, 60);
    server.State().SetFault("999", market::Fault::ErrorPage);
    EXPECT_EQ(server.State().ItemFault("999"), market::Fault::ErrorPage) << "a fault set by hand wins";

    httplib::Client client("127.0.0.1", server.Port());
    // The 10-second read timeout stays above the one-second timeoutSeconds, leaving time for the
    // Timeout fault's 504 to arrive.
    client.set_read_timeout(10, 0);
    // The maker's pages never meet an injected fault.
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(client.Get("/maker/start.htm")->status, 200);

    struct Expected {
        market::Fault fault;
        bool answered;  // a whole answer arrived
        int status;
    };
    const Expected expected[] = {
        {market::Fault::Timeout, true, 504},    {market::Fault::Reset, false, 0},
        {market::Fault::Truncated, false, 0},   {market::Fault::Garbage, true, 200},
        {market::Fault::NotFound, true, 404},   {market::Fault::Oversized, true, 200},
        {market::Fault::MisEncoded, true, 200},
    };
    for (const Expected& e : expected) {
        ASSERT_EQ(first.count(e.fault), 1u) << static_cast<int>(e.fault);
        const std::string id = first[e.fault];
        const auto answer = client.Get("/direct/item?id=" + id);
        // Reset and Truncated leave the client with no response at all, so only the answered kinds
        // reach the status check.
        ASSERT_EQ(static_cast<bool>(answer), e.answered) << static_cast<int>(e.fault);
        if (!answer)
            continue;
        EXPECT_EQ(answer->status, e.status) << static_cast<int>(e.fault);
        const std::string page = market::MarketItemPage(id, server.State());
        switch (e.fault) {
            case market::Fault::Garbage:
                EXPECT_EQ(answer->body.find("<title>"), std::string::npos);
                // A Garbage answer must be exactly 4096 bytes with no title tag.
                EXPECT_EQ(answer->body.size(), 4096u);
                break;
            case market::Fault::Oversized:
                // Oversized must exceed 300 * 1024 = 307200 bytes while still starting with the
                // real item page.
                EXPECT_GT(answer->body.size(), options.oversizeBytes);
                EXPECT_EQ(answer->body.rfind(page, 0), 0u) << "the item is there for a client that reads too much";
                break;
            case market::Fault::MisEncoded:
                EXPECT_NE(answer->body, page);
                // The misencoded body must be the real page converted between UTF-8 and GBK, in
                // one direction or the other.
                EXPECT_TRUE(answer->body == tallowin::Utf8ToGbk(page) || answer->body == tallowin::GbkToUtf8(page));
                break;
            default:
                break;
        }
    }
    // An item that drew no fault must come back byte for byte as the market's own page.
    const auto good = client.Get("/direct/item?id=" + first[market::Fault::None]);
    ASSERT_TRUE(good);
    EXPECT_EQ(good->body, market::MarketItemPage(first[market::Fault::None], server.State()));
}

}  // namespace
