#include "market.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "test_ca.h"

namespace market {
namespace fs = std::filesystem;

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

bool MarketState::Delay(const std::string& key, httplib::Response& response) {
    ++requestCount;
    if (const int ms = latencyMs.load(); ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    switch (FaultFor(key)) {
        case Fault::None:
            return false;
        case Fault::Timeout:
            std::this_thread::sleep_for(std::chrono::seconds(timeoutSeconds.load()));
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
    }
    return false;
}

SampleMarket::SampleMarket(MarketOptions options) : state_(std::move(options)) {}

SampleMarket::~SampleMarket() {
    Stop();
}

void SampleMarket::RegisterAll(httplib::Server& server) {
    RegisterConfigRoutes(server, state_);
    RegisterListingRoutes(server, state_);
    RegisterItemRoutes(server, state_);
    RegisterPictureRoutes(server, state_);
}

bool SampleMarket::Start() {
    const MarketOptions& options = state_.Options();
    http_ = std::make_unique<httplib::Server>();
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
        if (!https_->is_valid())
            return false;
        httpsPort_ = https_->bind_to_any_port(options.host);
        if (httpsPort_ <= 0)
            return false;
        state_.httpsHostPort = options.host + ":" + std::to_string(httpsPort_);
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
    if (http_)
        http_->stop();
    if (https_)
        https_->stop();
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

bool SampleMarket::WriteEndpointsFile(const std::string& runDirectory) const {
    std::error_code error;
    fs::create_directories(fs::path(runDirectory) / "options", error);
    const std::string http = "http://" + state_.httpHostPort;
    const std::string host = state_.httpHostPort;
    std::ofstream file(fs::path(runDirectory) / "options" / "endpoints.ini", std::ios::binary | std::ios::trunc);
    file << "[endpoints]\r\n"
         << "MakerServiceBase=" << http << "/maker/\r\n"
         << "ItemProxyHost=" << host << "\r\n"
         << "OpenApiGateway=" << http << "/router/rest\r\n"
         << "DirectItemAddress=" << http << "/direct/item?id=\r\n"
         << "TaobaoItemHost=" << host << "\r\n"
         << "TmallItemHost=" << host << "\r\n"
         << "DetailSkipHost=" << host << "\r\n"
         << "MobileDetailHost=" << host << "\r\n"
         << "OpenApiToolsHost=" << host << "\r\n"
         << "CategoryMirrorHost=" << host << "\r\n"
         << "LoginPageUrl=" << http << "/login.htm\r\n"
         << "StartPageUrl=" << http << "/maker/start.htm\r\n"
         << "HelpPageUrl=" << http << "/maker/help.htm\r\n"
         << "FailureHelpUrl=" << http << "/maker/failure.htm\r\n";
    file.flush();
    return static_cast<bool>(file);
}

}  // namespace market
