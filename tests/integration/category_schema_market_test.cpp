/*
 * Tests the category schema cache against the sample market over plain HTTP. CountingRequests
 * wraps the real network and, under a mutex, records one label per Visit call, based on which
 * service the address names. VisitThreaded calls pass through uncounted. Each test builds a
 * StageContext from the fixture's counting requests and endpoints, optionally with a cancel hook.
 * It then checks which services Load asked, in what order, what text came back, and whether a
 * "<cid>.txt" file appeared under options in the temporary run directory.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "collector/category_schema.h"
#include "item_model.h"
#include "market.h"
#include "schema_routes.h"
#include "support.h"

namespace {

using tallowin::CategorySchemaCache;
using tallowin::StageContext;

// The network, counting the requests per service.
class CountingRequests final : public tallowin::PageRequests {
public:
    std::string Visit(const std::string& address, const tallowin::HttpVisitOptions& options) override {
        {
            std::lock_guard lock(mutex_);
            // The checks run in order, so any address that matches none of the first three is
            // labelled "notice".
            asked_.push_back(address.find("/apitools/") != std::string::npos   ? "api"
                             : address.find("/down.php") != std::string::npos  ? "maker"
                             : address.find("/cat2.aspx") != std::string::npos ? "mirror"
                                                                               : "notice");
        }
        return network_.Visit(address, options);
    }
    std::string VisitThreaded(const std::string& address, const tallowin::HttpVisitThreadedOptions& options) override {
        return network_.VisitThreaded(address, options);
    }
    std::vector<std::string> Asked() {
        std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    tallowin::NetworkRequests network_;
    std::mutex mutex_;
    std::vector<std::string> asked_;
};

struct SchemaFixture {
    // latencyMs delays every answer, so loads running at the same time overlap; the five-worker
    // test uses 300.
    explicit SchemaFixture(int latencyMs = 0) {
        market::MarketOptions options;
        options.https = false;
        options.latencyMs = latencyMs;
        server = std::make_unique<market::SampleMarket>(options);
        started = server->Start();
        endpoints = server->Endpoints();
    }
    // An empty cancel hook is the default, for loads that are never stopped.
    StageContext Context(tallowin::CancelHook cancel = {}) {
        return StageContext{requests, endpoints, {}, std::move(cancel), [](const std::string&) {}};
    }

    std::unique_ptr<market::SampleMarket> server;
    bool started = false;
    tallowin::Endpoints endpoints;
    CountingRequests requests;
    testing_support::TempRunDir home;
};

TEST(CategorySchemaMarket, EachSourceOfTheMarket) {
    struct Case {
        std::string cid;
        std::vector<std::string> asked;
        bool found;
    };
    // Each case gives a category id, the services expected in order, and whether a schema is
    // found. For example, 91000000 misses at api and is found at maker, while 96310000 goes
    // through all four services and ends with an empty text and no file.
    const std::vector<Case> cases = {
        {"50000671", {"api"}, true},
        {"91000000", {"api", "maker"}, true},
        {"92000000", {"api", "maker"}, true},
        {"93000000", {"api", "maker"}, true},
        {"94000000", {"api", "maker"}, true},
        {"95000000", {"api", "maker"}, true},
        {"96100000", {"api", "maker", "mirror", "notice"}, true},
        {"94200000", {"api", "maker", "mirror", "notice"}, true},
        {"92400000", {"api", "maker", "mirror", "notice"}, true},
        {"96310000", {"api", "maker", "mirror", "notice"}, false},
        {"96320000", {"api", "maker", "mirror", "notice"}, false},
    };
    for (const Case& c : cases) {
        SchemaFixture f;
        ASSERT_TRUE(f.started);
        StageContext context = f.Context();
        CategorySchemaCache cache(f.home.str());
        const std::string schema = cache.Load(c.cid, "610000000001", false, context).Text();
        EXPECT_EQ(schema, c.found ? market::MarketCategorySchema(c.cid) : "") << c.cid;
        EXPECT_EQ(f.requests.Asked(), c.asked) << c.cid;
        const std::filesystem::path file = f.home.path() / "options" / (c.cid + ".txt");
        EXPECT_EQ(std::filesystem::exists(file), c.found) << c.cid;
        std::error_code none;
        // Every file left under options must end in .txt, so no partial or temporary file may
        // remain.
        for (const auto& entry : std::filesystem::directory_iterator(f.home.path() / "options", none))
            EXPECT_EQ(entry.path().extension(), ".txt") << c.cid;

        // A fresh cache on the same home must return the same text; for a found schema the request
        // list must not grow, which shows the file was read.
        CategorySchemaCache nextRun(f.home.str());
        EXPECT_EQ(nextRun.Load(c.cid, "610000000001", false, context).Text(), schema) << c.cid;
        if (c.found) {
            EXPECT_EQ(f.requests.Asked().size(), c.asked.size()) << c.cid << ": the next run reads the file";
        }
    }
}

TEST(CategorySchemaMarket, FiveWorkersFetchAnUncachedCategoryOnce) {
    // The 300 ms latency keeps the first download open while the other four workers ask for the
    // same uncached category.
    SchemaFixture f(300);
    ASSERT_TRUE(f.started);
    CategorySchemaCache cache(f.home.str());
    std::vector<std::string> schemas(5);
    std::vector<std::thread> workers;
    for (int n = 0; n < 5; ++n)
        workers.emplace_back([&, n] {
            StageContext context = f.Context();
            schemas[static_cast<std::size_t>(n)] = cache.Load("50012027", "1", false, context).Text();
        });
    for (std::thread& worker : workers)
        worker.join();
    for (const std::string& schema : schemas)
        EXPECT_EQ(schema, market::MarketCategorySchema("50012027"));
    // A single api request for all five workers shows the waiting workers shared the one download.
    EXPECT_EQ(f.requests.Asked(), std::vector<std::string>{"api"});
}

TEST(CategorySchemaMarket, OtherCategoriesDoNotWaitForASlowOne) {
    SchemaFixture f;
    ASSERT_TRUE(f.started);
    // The timeout fault holds this schema's answer for three seconds, and the slow thread's cancel
    // hook reads stop.
    f.server->State().timeoutSeconds = 3;
    f.server->State().SetFault("schema:50010850", market::Fault::Timeout);
    std::atomic<bool> stop{false};
    CategorySchemaCache cache(f.home.str());
    std::thread slow([&] {
        StageContext context = f.Context([&] { return stop.load(); });
        cache.Load("50010850", "1", false, context);
    });
    // The fast load below starts only once the server has seen the slow request, so the two really
    // overlap.
    ASSERT_TRUE(testing_support::WaitUntil([&] { return f.server->State().requestCount.load() >= 1; }))
        << "the slow download started";
    StageContext context = f.Context();
    // This load must complete while the other category's download is still held.
    EXPECT_EQ(cache.Load("50000671", "1", false, context).Text(), market::MarketCategorySchema("50000671"));
    // Setting stop ends the held download, so the slow thread can be joined.
    stop = true;
    slow.join();
}

TEST(CategorySchemaMarket, StopDuringASlowDownloadEndsEveryWaitingWorker) {
    SchemaFixture f;
    ASSERT_TRUE(f.started);
    f.server->State().timeoutSeconds = 10;
    f.server->State().SetFault("schema:50013228", market::Fault::Timeout);
    std::atomic<bool> stop{false};
    CategorySchemaCache cache(f.home.str());
    std::vector<std::thread> workers;
    // Every slot starts as "unset", so an empty string afterwards shows each Load returned and
    // gave no schema.
    std::vector<std::string> schemas(3, "unset");
    for (int n = 0; n < 3; ++n)
        workers.emplace_back([&, n] {
            StageContext context = f.Context([&] { return stop.load(); });
            schemas[static_cast<std::size_t>(n)] = cache.Load("50013228", "1", false, context).Text();
        });
    ASSERT_TRUE(testing_support::WaitUntil([&] { return f.server->State().requestCount.load() >= 1; }))
        << "the slow download started";
    // Time is measured from the stop to the last join.
    const auto stopped = std::chrono::steady_clock::now();
    stop = true;
    for (std::thread& worker : workers)
        worker.join();
    // The server holds the answer for ten seconds; the workers end well before it.
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(6));
    for (const std::string& schema : schemas)
        EXPECT_EQ(schema, "");
    // Only the first worker's api request may appear; the waiting workers ask nothing after the
    // stop.
    EXPECT_EQ(f.requests.Asked(), std::vector<std::string>{"api"}) << "no worker starts a download after the stop";
    // A cancelled download must leave no schema file behind.
    EXPECT_FALSE(std::filesystem::exists(f.home.path() / "options" / "50013228.txt"));
}

}  // namespace
