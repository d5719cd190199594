#include "market.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "listing_routes.h"
#include "test_ca.h"
#include "web/codepage.h"

namespace market {
namespace fs = std::filesystem;
namespace {

// Kept-alive connections each hold a thread while they wait for the next request, so the pool is wider
// than cpp-httplib's default.
constexpr std::size_t kConnectionThreads = 64;

// cpp-httplib hands every accepted connection to the task queue once and serves all of its requests in
// that task: the place to count connections and to charge each new one its handshake.
class ConnectionQueue final : public httplib::TaskQueue {
public:
    explicit ConnectionQueue(MarketState& state) : state_(state), pool_(kConnectionThreads) {}
    void enqueue(std::function<void()> serve) override {
        ++state_.connectionCount;
        pool_.enqueue([this, serve = std::move(serve)] {
            if (const int ms = state_.connectionDelayMs.load(); ms > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            serve();
        });
    }
    void shutdown() override { pool_.shutdown(); }

private:
    MarketState& state_;
    httplib::ThreadPool pool_;
};

// cpp-httplib's server thread waits for a kept-alive connection's next request for a second before it looks whether
// the server stopped. Shutting the server's ends of its connections down ends that wait at once, so stopping a
// market that a client still holds a connection to takes no second. The connections are found among this
// process's descriptors: sockets whose own port is the market's and that have a peer.
void ShutDownConnections(const std::vector<int>& ports) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
        const int fd = std::atoi(entry.path().filename().c_str());
        sockaddr_storage own{};
        sockaddr_storage peer{};
        socklen_t ownLength = sizeof own;
        socklen_t peerLength = sizeof peer;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&own), &ownLength) != 0 || own.ss_family != AF_INET ||
            getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0)
            continue;
        const int port = ntohs(reinterpret_cast<const sockaddr_in*>(&own)->sin_port);
        if (std::find(ports.begin(), ports.end(), port) != ports.end())
            shutdown(fd, SHUT_RDWR);
    }
}

}  // namespace

namespace {

std::uint64_t Hash(std::uint32_t seed, const std::string& key) {
    std::uint64_t hash = 1469598103934665603ULL;
    const auto mix = [&hash](unsigned char byte) { hash = (hash ^ byte) * 1099511628211ULL; };
    for (int shift = 0; shift < 32; shift += 8)
        mix(static_cast<unsigned char>(seed >> shift));
    for (const char c : key)
        mix(static_cast<unsigned char>(c));
    return hash;
}

bool ValidUtf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80           ? 1
                                   : (lead >> 5) == 0x6  ? 2
                                   : (lead >> 4) == 0xE  ? 3
                                   : (lead >> 3) == 0x1E ? 4
                                                         : 0;
        if (length == 0 || i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += length;
    }
    return true;
}

std::string GarbageBytes(std::uint64_t state, std::size_t size) {
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

const char* const kNotFoundPage =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>404 Not Found</title></head>\n"
    "<body><p>很抱歉，您查看的宝贝不存在，可能已下架或者被转移。</p></body></html>\n";

constexpr std::size_t kChunkBytes = 64 * 1024;

}  // namespace

ItemChange MarketItemChange(const std::string& itemNumber, std::uint32_t seed, int percent) {
    if (seed == 0 || percent <= 0)
        return ItemChange::None;
    const std::uint64_t hash = Hash(seed, itemNumber + "#changed");
    if (static_cast<int>(hash % 100) >= percent)
        return ItemChange::None;
    constexpr ItemChange kChanges[] = {ItemChange::Price,    ItemChange::Stock,      ItemChange::PriceAndStock,
                                       ItemChange::SkuAdded, ItemChange::SkuRemoved, ItemChange::NoPage,
                                       ItemChange::NoTitle};
    return kChanges[(hash / 100) % std::size(kChanges)];
}

void MarketState::SetFault(const std::string& key, Fault fault) {
    std::lock_guard lock(mutex_);
    faults_[key] = fault;
}

Fault MarketState::FaultFor(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto found = faults_.find(key);
    return found == faults_.end() ? Fault::None : found->second;
}

void MarketState::ClearFaults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

Fault MarketState::ItemFault(const std::string& key) const {
    if (const Fault set = FaultFor(key); set != Fault::None)
        return set;
    // A gone item of the changed mode answers like an item the marketplace no longer has.
    if (ChangeOf(key) == ItemChange::NoPage)
        return Fault::NotFound;
    const int percent = options_.faultPercent;
    if (percent <= 0)
        return Fault::None;
    const std::uint64_t hash = Hash(options_.faultSeed, key);
    if (static_cast<int>(hash % 100) >= percent)
        return Fault::None;
    return kInjectedFaults[(hash / 100) % std::size(kInjectedFaults)];
}

const char* MarketBlockPage(BlockPage page) {
    switch (page) {
        case BlockPage::Login:
            return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>登录</title></head>\n<body>\n"
                   "<div id=\"login-form\"><h3>密码登录</h3><p>请先登录，再查看宝贝。</p></div>\n</body></html>\n";
        case BlockPage::Verification:
            return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>验证</title></head>\n<body>\n"
                   "<div id=\"nocaptcha\"><span id=\"nc_1_n1z\" class=\"btn_slide\"></span>"
                   "<p>请按住滑块，拖动到最右边</p></div>\n"
                   "<script>var punish = \"/_____tmd_____/punish?x5secdata=sample\";</script>\n</body></html>\n";
        case BlockPage::Denied:
            return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Access Denied</title></head>\n"
                   "<body><h1>访问被拒绝</h1></body></html>\n";
    }
    return "";
}

bool MarketState::ItemGate(const httplib::Request& request, httplib::Response& response) {
    const long count = ++itemRequests;
    if (const int every = busyEvery.load(); every > 0 && count % every == 0) {
        ++busyAnswers;
        response.status = busyStatus.load();
        response.set_content("<html><body>Too busy, try again later</body></html>", "text/html");
        return true;
    }
    const int after = blockAfter.load();
    if (after <= 0 || count <= after || request.get_header_value("Cookie").find(kLoginCookie) != std::string::npos) {
        return false;
    }
    ++blockAnswers;
    response.set_content(MarketBlockPage(static_cast<BlockPage>(blockPage.load())), "text/html; charset=utf-8");
    return true;
}

bool MarketState::FirstPictureRequest(const std::string& path) {
    std::lock_guard lock(mutex_);
    return picturesAsked_.insert(path).second;
}

int MarketState::ItemRequests(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto found = itemRequests_.find(key);
    return found == itemRequests_.end() ? 0 : found->second;
}

void MarketState::Hold(std::chrono::milliseconds duration) {
    std::unique_lock lock(holdMutex_);
    holdEnded_.wait_for(lock, duration, [this] { return releasing_; });
}

void MarketState::ReleaseHolds(bool release) {
    {
        std::lock_guard lock(holdMutex_);
        releasing_ = release;
    }
    holdEnded_.notify_all();
}

namespace {

// When the request the thread serves arrived, and when its answer may leave (none: at once). One connection is
// served by one thread, a request at a time.
thread_local std::chrono::steady_clock::time_point requestArrived;
thread_local std::optional<std::chrono::steady_clock::time_point> answerDue;

void AnswerAfter(int latencyMs) {
    if (latencyMs > 0)
        answerDue = requestArrived + std::chrono::milliseconds(latencyMs);
}

// How late the kernel wakes a sleeping thread, on average: tenths of a millisecond on a virtual machine, a share of
// a few milliseconds' latency that is the machine's and not the client's.
std::atomic<long> wakeLateNanos{0};
constexpr long kMostWakeLateNanos = 1'000'000;

// Sleeps until the answer is due, going to sleep as much earlier as the wake usually comes late, so that the
// answers leave on time on average. The thread also asks the kernel for a wake as precise as it can give.
void WaitUntilDue() {
    if (!answerDue)
        return;
    const auto due = *answerDue;
    answerDue.reset();
#ifdef __linux__
    thread_local const bool precise = prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
    (void)precise;
#endif
    const long late = wakeLateNanos.load(std::memory_order_relaxed);
    const auto wake = due - std::chrono::nanoseconds(late);
    if (std::chrono::steady_clock::now() >= wake)
        return;
    std::this_thread::sleep_until(wake);
    const long seen =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - wake).count();
    // A running average over the last few dozen sleeps; threads racing on it lose an update, no more.
    wakeLateNanos.store(std::clamp(late + (seen - late) / 16, 0L, kMostWakeLateNanos), std::memory_order_relaxed);
}

}  // namespace

bool MarketState::Delay(const std::string& key, httplib::Response& response) {
    ++requestCount;
    AnswerAfter(latencyMs.load());
    return Answer(FaultFor(key), key, response, {});
}

bool MarketState::DelayItem(const std::string& key, httplib::Response& response,
                            const std::function<GoodAnswer()>& good) {
    ++requestCount;
    {
        std::lock_guard lock(mutex_);
        ++itemRequests_[key];
    }
    AnswerAfter(latencyMs.load());
    return Answer(ItemFault(key), key, response, good);
}

bool MarketState::Answer(Fault fault, const std::string& key, httplib::Response& response,
                         const std::function<GoodAnswer()>& good) {
    // A route without a good answer of its own gets an empty page in its place.
    const auto goodAnswer = [&good] { return good ? good() : GoodAnswer{"", "text/html"}; };
    switch (fault) {
        case Fault::None:
            return false;
        case Fault::Timeout:
            Hold(std::chrono::seconds(timeoutSeconds.load()));
            response.status = 504;
            return true;
        case Fault::Reset:
            // cpp-httplib closes the connection without an answer when the content provider fails.
            response.set_content_provider(1024, "text/html",
                                          [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
            return true;
        case Fault::Empty:
            response.status = 200;
            response.set_content("", "text/html");
            return true;
        case Fault::ErrorPage:
            response.status = 500;
            response.set_content("<html><body>500 Internal Server Error</body></html>", "text/html");
            return true;
        case Fault::Truncated: {
            auto answer = std::make_shared<GoodAnswer>(goodAnswer());
            response.set_content_provider(answer->body.size(), answer->contentType,
                                          [answer](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                              const std::size_t half = answer->body.size() / 2;
                                              if (offset < half)
                                                  sink.write(answer->body.data() + offset, half - offset);
                                              return false;
                                          });
            return true;
        }
        case Fault::Garbage:
            response.status = 200;
            response.set_content(GarbageBytes(Hash(options_.faultSeed, key) | 1, 4096), "text/html");
            return true;
        case Fault::NotFound:
            response.status = 404;
            response.set_content(kNotFoundPage, "text/html; charset=utf-8");
            return true;
        case Fault::Oversized: {
            // The whole page first, so a client that ignored its body limit would find the item in it.
            auto answer = std::make_shared<GoodAnswer>(goodAnswer());
            const std::size_t total = std::max(options_.oversizeBytes, answer->body.size()) + 1;
            response.set_content_provider(
                total, answer->contentType, [answer, total](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    if (offset < answer->body.size())
                        return sink.write(answer->body.data() + offset, answer->body.size() - offset);
                    static const std::string padding(kChunkBytes, ' ');
                    return sink.write(padding.data(), std::min(kChunkBytes, total - offset));
                });
            return true;
        }
        case Fault::MisEncoded: {
            GoodAnswer answer = goodAnswer();
            answer.body = ValidUtf8(answer.body) ? tallowin::Utf8ToGbk(answer.body) : tallowin::GbkToUtf8(answer.body);
            response.status = 200;
            response.set_content(answer.body, answer.contentType);
            return true;
        }
    }
    return false;
}

SampleMarket::SampleMarket(MarketOptions options) : state_(std::move(options)) {}

SampleMarket::~SampleMarket() {
    Stop();
    ForgetListingShop(state_);
}

void SampleMarket::RegisterAll(httplib::Server& server) {
    server.new_task_queue = [this] { return new ConnectionQueue(state_); };
    server.set_keep_alive_max_count(static_cast<std::size_t>(std::max(1, state_.Options().keepAliveRequests)));
    // Stop does not wait for idle connections to time out: it shuts them down (ShutDownConnections).
    server.set_keep_alive_timeout(static_cast<time_t>(std::max(1, state_.Options().keepAliveSeconds)));
    // The latency runs from a request's arrival to its answer, the market's own work on it included: a client
    // measures the time to the answer alone, and the market's work is no part of what a benchmark measures.
    server.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
        requestArrived = std::chrono::steady_clock::now();
        answerDue.reset();
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.set_post_routing_handler([](const httplib::Request&, httplib::Response&) { WaitUntilDue(); });
    // What a benchmark that runs the market as its own process reads back; no latency, and not counted.
    server.Get("/market/counters", [this](const httplib::Request&, httplib::Response& response) {
        response.set_content("requests " + std::to_string(state_.requestCount.load()) + "\nconnections " +
                                 std::to_string(state_.connectionCount.load()) + "\n",
                             "text/plain");
    });
    RegisterConfigRoutes(server, state_);
    RegisterListingRoutes(server, state_);
    RegisterItemRoutes(server, state_);
    RegisterDetailRoutes(server, state_);
    RegisterSchemaRoutes(server, state_);
    RegisterPictureRoutes(server, state_);
}

bool SampleMarket::Start() {
    const MarketOptions& options = state_.Options();
    state_.ReleaseHolds(false);
    http_ = std::make_unique<httplib::Server>();
    // Set before the listening socket exists, which passes it on to every connection. Without it the body
    // that follows the header block on a kept-alive connection waits for the client's delayed ACK.
    http_->set_tcp_nodelay(true);
    port_ = options.port > 0 ? (http_->bind_to_port(options.host, options.port) ? options.port : -1)
                             : http_->bind_to_any_port(options.host);
    if (port_ <= 0)
        return false;
    state_.httpHostPort = options.host + ":" + std::to_string(port_);

    if (options.https) {
        const TestAuthority authority = MakeTestAuthority({options.host, "localhost"});
        if (authority.caCertPem.empty())
            return false;
        std::string pattern = (fs::temp_directory_path() / "sample-market-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            return false;
        certDir_ = pattern;
        const auto write = [this](const char* name, const std::string& text) {
            std::ofstream(fs::path(certDir_) / name, std::ios::binary) << text;
            return (fs::path(certDir_) / name).string();
        };
        caFile_ = write("ca.pem", authority.caCertPem);
        const std::string cert = write("server.pem", authority.serverCertPem);
        const std::string key = write("server.key", authority.serverKeyPem);
        https_ = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
        https_->set_tcp_nodelay(true);
        if (!https_->is_valid())
            return false;
        httpsPort_ = https_->bind_to_any_port(options.host);
        if (httpsPort_ <= 0)
            return false;
        state_.httpsHostPort =
            (options.httpsName.empty() ? options.host : options.httpsName) + ":" + std::to_string(httpsPort_);
        RegisterAll(*https_);
        httpsThread_ = std::thread([this] { https_->listen_after_bind(); });
    }

    RegisterAll(*http_);
    httpThread_ = std::thread([this] { http_->listen_after_bind(); });
    // stop() is ignored by a server whose accept loop has not begun, so Start returns only once both run.
    const auto waitRunning = [](httplib::Server& server) {
        for (int i = 0; i < 500 && !server.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return server.is_running();
    };
    if (!waitRunning(*http_) || (https_ && !waitRunning(*https_)))
        return false;
    return true;
}

void SampleMarket::Stop() {
    state_.ReleaseHolds(true);
    if (http_)
        http_->stop();
    if (https_)
        https_->stop();
    ShutDownConnections({port_, httpsPort_});
    if (httpThread_.joinable())
        httpThread_.join();
    if (httpsThread_.joinable())
        httpsThread_.join();
    http_.reset();
    https_.reset();
    if (!certDir_.empty()) {
        std::error_code ignored;
        fs::remove_all(certDir_, ignored);
        certDir_.clear();
    }
}

tallowin::Endpoints EndpointsAt(const std::string& hostPort, const std::string& httpsHostPort) {
    const std::string http = "http://" + hostPort;
    const std::string& host = hostPort;
    tallowin::Endpoints endpoints;
    endpoints.MakerServiceBase = http + "/maker/";
    endpoints.ItemProxyHost = host;
    endpoints.OpenApiGateway = http + "/router/rest";
    endpoints.DirectItemAddress = http + "/direct/item?id=";
    endpoints.TaobaoItemHost = host;
    endpoints.TmallItemHost = host;
    // The dynamic data is asked for over HTTPS, as on the marketplace, whenever the market serves it.
    endpoints.DetailSkipHost = httpsHostPort.empty() ? host : httpsHostPort;
    endpoints.MobileDetailHost = host;
    endpoints.OpenApiToolsHost = host;
    endpoints.CategoryMirrorHost = host;
    endpoints.LoginPageUrl = http + "/login.htm";
    endpoints.StartPageUrl = http + "/maker/start.htm";
    endpoints.HelpPageUrl = http + "/maker/help.htm";
    endpoints.FailureHelpUrl = http + "/maker/failure.htm";
    return endpoints;
}

tallowin::Endpoints SampleMarket::Endpoints() const {
    return EndpointsAt(state_.httpHostPort, state_.httpsHostPort);
}

bool SampleMarket::WriteEndpointsFile(const std::string& runDirectory) const {
    std::error_code error;
    fs::create_directories(fs::path(runDirectory) / "options", error);
    const tallowin::Endpoints endpoints = Endpoints();
    std::ofstream file(fs::path(runDirectory) / "options" / "endpoints.ini", std::ios::binary | std::ios::trunc);
    file << "[endpoints]\r\n"
         << "MakerServiceBase=" << endpoints.MakerServiceBase << "\r\n"
         << "ItemProxyHost=" << endpoints.ItemProxyHost << "\r\n"
         << "OpenApiGateway=" << endpoints.OpenApiGateway << "\r\n"
         << "DirectItemAddress=" << endpoints.DirectItemAddress << "\r\n"
         << "TaobaoItemHost=" << endpoints.TaobaoItemHost << "\r\n"
         << "TmallItemHost=" << endpoints.TmallItemHost << "\r\n"
         << "DetailSkipHost=" << endpoints.DetailSkipHost << "\r\n"
         << "MobileDetailHost=" << endpoints.MobileDetailHost << "\r\n"
         << "OpenApiToolsHost=" << endpoints.OpenApiToolsHost << "\r\n"
         << "CategoryMirrorHost=" << endpoints.CategoryMirrorHost << "\r\n"
         << "LoginPageUrl=" << endpoints.LoginPageUrl << "\r\n"
         << "StartPageUrl=" << endpoints.StartPageUrl << "\r\n"
         << "HelpPageUrl=" << endpoints.HelpPageUrl << "\r\n"
         << "FailureHelpUrl=" << endpoints.FailureHelpUrl << "\r\n";
    file.flush();
    return static_cast<bool>(file);
}

}  // namespace market
