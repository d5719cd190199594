/*
 * Exercises the loopback-only guard, which refuses any request whose host, proxy or redirect
 * target is not this machine whenever the variable named by kLoopbackOnlyVariable is "1". A
 * getaddrinfo defined here counts every name lookup before forwarding, so the tests can show a
 * refused host was never looked up. The LoopbackGuard fixture turns the guard on and installs a
 * handler that records refused hosts in a shared vector. Without that handler a refusal ends the
 * process, which the death test checks. The host tests pin which host name the guard judges for
 * each address form.
 */
#include "web/local_only.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netdb.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "raw_http_server.h"
#include "support.h"
#include "web/curl_transfer.h"
#include "web/http.h"

// Every name lookup of this program (curl's resolver threads included) passes here first, so a test can tell
// that a refused request never asked for its host.
namespace {
// Incremented from any thread that looks up a name, hence atomic. Tests compare snapshots taken
// before and after, so only lookups made in between count.
std::atomic<int> lookups{0};
}  // namespace

// C linkage lets this definition stand in for the C library's getaddrinfo in this binary. The real
// function is found once through RTLD_NEXT, and if it cannot be found every lookup fails with
// EAI_FAIL.
extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** result) {
    lookups.fetch_add(1);
    using Real = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return real != nullptr ? real(node, service, hints, result) : EAI_FAIL;
}

namespace {

using namespace tallowin;
using testing_support::RawAnswer;
using testing_support::RawHttpServer;
using testing_support::RawReply;
using testing_support::ScopedEnv;

// RecordRefusal takes this lock, so the handler can append safely whichever thread reports the
// refusal.
std::mutex refusedMutex;
std::vector<std::string> refused;

void RecordRefusal(const std::string& host) {
    std::lock_guard lock(refusedMutex);
    refused.push_back(host);
}

// The guard on, with a handler that records refusals instead of ending the process.
class LoopbackGuard : public ::testing::Test {
protected:
    // SetUp clears earlier refusals before installing the recorder. TearDown removes it, so a
    // refusal outside this fixture takes the default path again.
    void SetUp() override {
        refused.clear();
        SetRefusalHandler(RecordRefusal);
    }
    void TearDown() override { SetRefusalHandler(nullptr); }

    // Members are built before SetUp runs, so the guard variable is "1" for the fixture's whole
    // lifetime.
    ScopedEnv guard_{kLoopbackOnlyVariable, "1"};
};

TEST(LoopbackHosts, OnlyThisMachinesAddressesAndNames) {
    const struct {
        const char* host;
        bool loopback;
    } cases[] = {
        {"127.0.0.1", true},
        {"127.255.3.4", true},
        {"::1", true},
        {"[::1]", true},
        {"localhost", true},
        {"LocalHost", true},
        {"a.shop.localhost", true},
        {"localhost.com", false},
        {"127.0.0.1.example.com", false},
        {"notlocalhost", false},
        {"128.0.0.1", false},
        {"10.0.0.1", false},
        {"127.0.0.256", false},
        {"item.example.com", false},
        {"", false},
        {"[::2]", false},
        {"127.0.0", false},
        {".localhost", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsLoopbackHost(c.host), c.loopback) << c.host;
}

// The host is taken the way curl parses the address. A missing scheme is allowed, user info before
// "@" is skipped, brackets stay on IPv6, and 127.1 is expanded to 127.0.0.1. Text that yields no
// host gives an empty string.
TEST(LoopbackHosts, TheHostIsReadAsCurlReadsTheAddress) {
    const struct {
        const char* address;
        const char* host;
    } cases[] = {
        {"http://Item.Example.com:80/item.htm?id=1", "Item.Example.com"},
        {"detailskip.example.com/service/getData", "detailskip.example.com"},
        {"https://user:pw@127.0.0.1:8443/x", "127.0.0.1"},
        {"http://[::1]:81/", "[::1]"},
        {"http://127.1/", "127.0.0.1"},
        {"http://127.0.0.1@outside.example.com/", "outside.example.com"},
        {"请粘贴宝贝地址，双击可粘贴多个宝贝地址！", ""},  // no name curl could look up
        {"not an address at all", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HostOfRequestAddress(c.address), c.host) << c.address;
}

// Each address must fail and add its host to refused, in order, without a single lookup. The
// fourth entry comes from HttpVisit, which returns an empty body.
TEST_F(LoopbackGuard, RefusesAnOutsideNameBeforeAnyLookup) {
    const int before = lookups.load();
    for (const std::string address : {"http://guard-test.example.com/item.htm?id=1", "https://127.0.0.1.nip.io/",
                                      "open.example.com/apitools/ajax_props.do"}) {
        TransferRequest request;
        request.url = address;
        const TransferResult result = RunTransfer(request);
        EXPECT_NE(result.status, TransferStatus::Ok) << address;
    }
    EXPECT_TRUE(HttpVisit("http://guard-test.example.com/").empty());
    EXPECT_EQ(lookups.load(), before);
    const std::vector<std::string> expected = {"guard-test.example.com", "127.0.0.1.nip.io", "open.example.com",
                                               "guard-test.example.com"};
    EXPECT_EQ(refused, expected);
}

// A relative redirect back to this server is followed. A redirect to an outside host and a request
// through an outside proxy are both refused without any lookup. The server sees only /near, /here
// and /away, so neither the redirect target nor the proxied request is ever sent.
TEST_F(LoopbackGuard, RefusesAProxyOutsideAndARedirectThatLeavesBeforeFollowingIt) {
    RawHttpServer server([](const std::string& request) {
        if (request.find("GET /away") == 0)
            return RawReply{RawAnswer(302, {"Location: http://guard-test.example.com/next"}, "")};
        if (request.find("GET /near") == 0)
            return RawReply{RawAnswer(302, {"Location: /here"}, "")};
        return RawReply{RawAnswer(200, {}, "here")};
    });
    ASSERT_TRUE(server.Start());
    const int before = lookups.load();

    TransferRequest near;
    near.url = server.Base() + "/near";
    EXPECT_EQ(RunTransfer(near).body, "here");
    EXPECT_TRUE(refused.empty());

    TransferRequest away;
    away.url = server.Base() + "/away";
    EXPECT_NE(RunTransfer(away).status, TransferStatus::Ok);

    TransferRequest proxied;
    proxied.url = server.Base() + "/near";
    proxied.proxy = "proxy.example.com:3128";
    EXPECT_NE(RunTransfer(proxied).status, TransferStatus::Ok);

    EXPECT_EQ(lookups.load(), before);
    EXPECT_EQ(refused, (std::vector<std::string>{"guard-test.example.com", "proxy.example.com"}));
    EXPECT_EQ(server.Requests().size(), 3u);  // near, here, away: nothing after the refused redirect
}

// With the variable set to "0", LoopbackOnly reports false and an outside host is allowed.
TEST(LoopbackGuardOff, LetsEveryHostThroughWithoutAsking) {
    ScopedEnv off(kLoopbackOnlyVariable, "0");
    EXPECT_FALSE(LoopbackOnly());
    EXPECT_TRUE(RequestMayLeave("http://guard-test.example.com/"));
}

// The threadsafe style runs the death check in a fresh execution of the test binary rather than a
// plain fork. The child must die with a message naming the host and the guard variable with its
// value.
TEST(LoopbackGuardDeathTest, ARefusalEndsTheProcessWithTheHostNamed) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ScopedEnv guard(kLoopbackOnlyVariable, "1");
    EXPECT_DEATH(HttpVisit("http://guard-test.example.com/"),
                 "a request to guard-test.example.com was refused: TALLOWIN_LOOPBACK_ONLY=1");
}

}  // namespace
