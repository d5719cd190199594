#pragma once
// The sample market: one local server that stands in for every remote service (configuration service,
// item pages, listing pages, item-data channels, ...). Route modules register themselves on it; each
// module owns one file (config_routes.cpp, listing_routes.cpp, item_routes.cpp, ...).
// It serves plain HTTP on one port and, when asked, HTTPS on a second port with a test authority.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "settings/endpoints.h"

namespace market {

enum class Fault {
    None,
    Timeout,     // holds the answer back for timeoutSeconds, then 504 without a body
    Reset,       // closes the connection without an answer
    Empty,       // 200 with an empty body
    ErrorPage,   // 500 with an error page
    Truncated,   // the good answer's length announced, half of it sent, then the connection closed
    Garbage,     // 200 with bytes that are no page at all
    NotFound,    // 404 with the marketplace's "not found" page
    Oversized,   // the good answer padded beyond oversizeBytes
    MisEncoded,  // the good answer in the other code page (GBK for UTF-8 and the reverse), declared as before
};

// The faults a run meets when MarketOptions::faultPercent is set, in the order the seed picks them.
inline constexpr Fault kInjectedFaults[] = {Fault::Timeout,  Fault::Reset,     Fault::Truncated, Fault::Garbage,
                                            Fault::NotFound, Fault::Oversized, Fault::MisEncoded};

// The page the block mode serves in place of an item: each holds default markers of options/blockers.ini.
enum class BlockPage { Login, Verification, Denied };
const char* MarketBlockPage(BlockPage page);
// The cookie the login page's answer sets; a request that carries it is never blocked.
inline constexpr const char* kLoginCookie = "cookie2=sample";

// What a route would answer without a fault; content faults (truncated, oversized, mis-encoded) are made of it.
struct GoodAnswer {
    std::string body;
    std::string contentType;
};

struct MarketOptions {
    std::string host = "127.0.0.1";
    int port = 0;       // 0: any free port
    bool https = true;  // also serve HTTPS on a second free port
    // The name the HTTPS port goes by in the addresses the market gives ("" : the address it listens on). A name
    // serves clients that verify a certificate's DNS names only (the Schannel of curl 7.x matches no address).
    std::string httpsName;
    int latencyMs = 0;             // from a request's arrival to its answer
    int connectionDelayMs = 0;     // added once to every new connection, before its first answer (a handshake)
    int keepAliveRequests = 1000;  // answers per connection before the server closes it; 1 closes after each
    // Seconds an idle connection stays open. Marketplace servers wait longer (15 s is typical), and a worker's next
    // request to a host may come more than a second later; but every idle connection holds one of the market's
    // few server threads, so the default stays short for tests that open many connections at once.
    int keepAliveSeconds = 1;
    std::string channelAnswer;  // empty: the built-in answer with three channels
    // Faults on this share (0-100) of the item-data keys, each key's fault picked from kInjectedFaults by a hash
    // of the seed and the key: the same items fail whatever order the workers ask in.
    int faultPercent = 0;
    std::uint32_t faultSeed = 1;
    // An oversized answer is at least this long; beyond the request layer's default body limit.
    std::size_t oversizeBytes = 80u * 1024u * 1024u;
    // Block mode: after this many item-data requests (0: never), each further one without the login cookie
    // is answered with the block page.
    int blockAfter = 0;
    BlockPage blockPage = BlockPage::Login;
    // Every n-th item-data request is answered with busyStatus (429 or 503) instead (0: never).
    int busyEvery = 0;
    int busyStatus = 429;
    // A changed page layout: item pages carry their price under another name, so its marker finds nothing.
    bool changedLayout = false;
    // Flaky pictures: every picture path is answered empty the first time it is asked and whole afterwards, the
    // special pictures that otherwise always fail (blank.gif, missing.jpg, empty.jpg) included: what a retry of
    // the failed pictures fetches.
    bool flakyPictures = false;
    // Changed mode (0: off): at this seed, changedPercent of the items are not what the market served without it.
    // Each such item changes in one way (ItemChange), picked by a hash of the seed and its number, so a test asks
    // the market which items changed how (MarketState::ChangeOf) and compares that with what a re-check found.
    std::uint32_t changedSeed = 0;
    int changedPercent = 40;
};

// How an item of the changed mode differs from the one served without it.
enum class ItemChange {
    None,
    Price,          // every price of the item is higher
    Stock,          // the item's and every SKU's stock are higher
    PriceAndStock,  // both at once
    SkuAdded,       // one more colour: its SKUs are new
    SkuRemoved,     // the last colour is gone, with its SKUs
    NoPage,         // the item-data channels answer "not found"
    NoTitle,        // off the shelf: the page comes without its title and says so; the open platform's item is instock
};
// The change an item has at `seed` when `percent` of the items change; None when seed is 0.
ItemChange MarketItemChange(const std::string& itemNumber, std::uint32_t seed, int percent);

// What route modules share: options, counters, faults. Thread-safe.
class MarketState {
public:
    explicit MarketState(MarketOptions options)
        : latencyMs(options.latencyMs),
          connectionDelayMs(options.connectionDelayMs),
          blockAfter(options.blockAfter),
          blockPage(static_cast<int>(options.blockPage)),
          busyEvery(options.busyEvery),
          busyStatus(options.busyStatus),
          flakyPictures(options.flakyPictures),
          changedSeed(options.changedSeed),
          options_(std::move(options)) {}
    const MarketOptions& Options() const { return options_; }

    std::atomic<int> latencyMs;
    std::atomic<int> connectionDelayMs;
    std::atomic<long> requestCount{0};       // requests that reached a route with a delay
    std::atomic<long> connectionCount{0};    // connections accepted, on both ports
    std::atomic<int> timeoutSeconds{30};     // how long a Timeout fault holds an answer back
    std::atomic<long> tricklingPictures{0};  // picture answers that have sent a byte past their first four, slowly

    // The block and busy modes, from MarketOptions; a test may change them while the market runs.
    std::atomic<int> blockAfter;
    std::atomic<int> blockPage;  // a BlockPage
    std::atomic<int> busyEvery;
    std::atomic<int> busyStatus;
    std::atomic<long> itemRequests{0};  // item-data requests the block and busy modes have seen
    std::atomic<long> blockAnswers{0};  // block pages served
    std::atomic<long> busyAnswers{0};   // busy answers given
    std::atomic<bool> flakyPictures;    // from MarketOptions; a test may change it while the market runs
    // The changed mode's seed, from MarketOptions; a test may change it while the market runs (0: off).
    std::atomic<std::uint32_t> changedSeed;

    // True the first time a picture path is asked for (flaky pictures).
    bool FirstPictureRequest(const std::string& path);

    // Called first by every item-data route: true when the block or busy mode has answered.
    bool ItemGate(const httplib::Request& request, httplib::Response& response);

    // Faults by key (an item number, a path, ...); route modules decide what key they look up.
    void SetFault(const std::string& key, Fault fault);
    Fault FaultFor(const std::string& key) const;
    void ClearFaults();

    // The fault set for `key`, else the injected one (faultPercent), else None.
    Fault ItemFault(const std::string& key) const;

    // Holds the answer back until the latency has passed since the request arrived, and carries out the fault
    // for `key`, if any. Returns true when the fault has answered (or deliberately not answered) and the route
    // must do nothing more.
    bool Delay(const std::string& key, httplib::Response& response);
    // How many item-data requests (any channel) asked for this item number.
    int ItemRequests(const std::string& key) const;
    // The same for item data: injected faults too, and content faults made of the route's good answer.
    bool DelayItem(const std::string& key, httplib::Response& response, const std::function<GoodAnswer()>& good);

    // Waits `duration`, or less once the market stops: a held answer never keeps a stopping test waiting.
    void Hold(std::chrono::milliseconds duration);
    // True: ends every Hold at once, and each later one immediately (the market is stopping). False: holds again.
    void ReleaseHolds(bool release);

    // The changed mode's change for an item (None when the mode is off).
    ItemChange ChangeOf(const std::string& itemNumber) const {
        return MarketItemChange(itemNumber, changedSeed.load(), options_.changedPercent);
    }

    // Addresses of this market, filled in by SampleMarket::Start before any request arrives.
    std::string httpHostPort;   // "127.0.0.1:8123"
    std::string httpsHostPort;  // "127.0.0.1:8124" or "" without HTTPS

private:
    bool Answer(Fault fault, const std::string& key, httplib::Response& response,
                const std::function<GoodAnswer()>& good);

    MarketOptions options_;
    std::mutex holdMutex_;
    std::condition_variable holdEnded_;
    bool releasing_ = false;
    mutable std::mutex mutex_;
    std::map<std::string, Fault> faults_;
    std::map<std::string, int> itemRequests_;
    std::set<std::string> picturesAsked_;
};

using RouteRegistrar = void (*)(httplib::Server& server, MarketState& state);

// Route modules, each defined in its own file.
void RegisterConfigRoutes(httplib::Server& server, MarketState& state);
void RegisterListingRoutes(httplib::Server& server, MarketState& state);
void RegisterItemRoutes(httplib::Server& server, MarketState& state);
void RegisterDetailRoutes(httplib::Server& server, MarketState& state);
void RegisterSchemaRoutes(httplib::Server& server, MarketState& state);
void RegisterPictureRoutes(httplib::Server& server, MarketState& state);

// Every address of the program pointed at a market at `hostPort` ("127.0.0.1:8123"); the dynamic data goes to
// `httpsHostPort` when it is not empty.
tallowin::Endpoints EndpointsAt(const std::string& hostPort, const std::string& httpsHostPort = "");

class SampleMarket {
public:
    explicit SampleMarket(MarketOptions options = {});
    ~SampleMarket();
    SampleMarket(const SampleMarket&) = delete;
    SampleMarket& operator=(const SampleMarket&) = delete;

    bool Start();
    void Stop();

    int Port() const { return port_; }
    int HttpsPort() const { return httpsPort_; }
    std::string HostPort() const { return state_.httpHostPort; }
    std::string HttpsHostPort() const { return state_.httpsHostPort; }
    std::string BaseUrl() const { return "http://" + state_.httpHostPort; }
    std::string HttpsBaseUrl() const { return "https://" + state_.httpsHostPort; }
    // PEM file of the test authority that signed the HTTPS certificate ("" without HTTPS).
    std::string CaFile() const { return caFile_; }
    MarketState& State() { return state_; }

    // Every address of the program pointed at this market: each service and host, the login, start, help and
    // failure pages. Tests and benchmarks start from it, so nothing they run is left at a marketplace default.
    tallowin::Endpoints Endpoints() const;
    // Writes runDirectory + "/options/endpoints.ini" with every address of Endpoints().
    bool WriteEndpointsFile(const std::string& runDirectory) const;

private:
    void RegisterAll(httplib::Server& server);

    MarketState state_;
    std::unique_ptr<httplib::Server> http_;
    std::unique_ptr<httplib::Server> https_;
    std::thread httpThread_;
    std::thread httpsThread_;
    int port_ = 0;
    int httpsPort_ = 0;
    std::string certDir_;
    std::string caFile_;
};

}  // namespace market
