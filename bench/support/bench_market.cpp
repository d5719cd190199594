/*
 * Starts the sample market either inside this process or as a child program whose first line on
 * standard output gives its addresses, reads its request and connection counters, stops it, and
 * runs a collection run to its end. Start must come before Endpoints and Counts, since both use
 * the addresses Start records. Stop can be called again, because it resets the in-process market
 * and sets child_ to -1, and the destructor calls it. Counts for a child market goes over a fresh
 * HTTP connection that the market itself counts. The process's peak memory and processor seconds
 * come from getrusage.
 */
#include "bench_market.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform.h"

namespace bench {
namespace {

// A run host that drops log lines and row selection and keeps only the final report, so a caller
// can block until the run has ended.
class WaitingHost final : public tallowin::RunHost {
public:
    void Log(const std::string&) override {}
    void SelectRow(int) override {}
    // The report and ended_ are set under the lock before notifying, so a Wait that begins after
    // this call still returns at once.
    void RunEnded(const tallowin::RunReport& report) override {
        std::lock_guard lock(mutex_);
        report_ = report;
        ended_ = true;
        changed_.notify_all();
    }
    tallowin::RunReport Wait() {
        std::unique_lock lock(mutex_);
        // The predicate covers spurious wakeups and the case where RunEnded fired before Wait was
        // called.
        changed_.wait(lock, [this] { return ended_; });
        return report_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    tallowin::RunReport report_;
    bool ended_ = false;
};

double Seconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// The body of a GET over a connection of its own, "" when it failed.
std::string PlainGet(const std::string& hostPort, const std::string& path) {
    // Splits at the last colon; the host part must be a dotted IPv4 address, otherwise inet_pton
    // fails and an empty string is returned.
    const std::size_t colon = hostPort.rfind(':');
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(std::atoi(hostPort.c_str() + colon + 1)));
    if (inet_pton(AF_INET, hostPort.substr(0, colon).c_str(), &address.sin_addr) != 1)
        return {};
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return {};
    std::string answer;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + hostPort + "\r\nConnection: close\r\n\r\n";
        if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            ssize_t got = 0;
            // With Connection: close, the loop reads until the server closes (read returns 0) or
            // an error occurs (read returns -1).
            while ((got = read(fd, buffer, sizeof buffer)) > 0)
                answer.append(buffer, static_cast<std::size_t>(got));
        }
    }
    close(fd);
    const std::size_t body = answer.find("\r\n\r\n");
    // Only the text after the first blank line is kept; an answer with no blank line gives an
    // empty string.
    return body == std::string::npos ? std::string() : answer.substr(body + 4);
}

// Reads the number after "name " in the text, e.g. "requests 42" gives 42; a missing name gives 0.
long CounterIn(const std::string& text, const std::string& name) {
    const std::size_t at = text.find(name + " ");
    return at == std::string::npos ? 0 : std::atol(text.c_str() + at + name.size() + 1);
}

}  // namespace

BenchMarket::BenchMarket(market::MarketOptions options, bool ownProcess)
    : options_(std::move(options)), ownProcess_(ownProcess) {
    // Idle connections kept as marketplace servers keep them, so that the run's reuse is what is measured.
    options_.keepAliveSeconds = std::max(options_.keepAliveSeconds, 15);
}

BenchMarket::~BenchMarket() {
    Stop();
}

bool BenchMarket::Start() {
    std::string caFile;
    if (!ownProcess_) {
        inProcess_ = std::make_unique<market::SampleMarket>(options_);
        if (!inProcess_->Start()) {
            std::fprintf(stderr, "the sample market did not start\n");
            return false;
        }
        hostPort_ = inProcess_->HostPort();
        httpsHostPort_ = inProcess_->HttpsHostPort();
        caFile = inProcess_->CaFile();
    } else {
        const std::string program = tallowin::ProgramDirectory() + "/sample-market";
        const std::string latency = std::to_string(options_.latencyMs);
        const std::string delay = std::to_string(options_.connectionDelayMs);
        const std::string changed = std::to_string(options_.changedSeed);
        const std::string keepAlive = std::to_string(options_.keepAliveSeconds);
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0)
            return false;
        child_ = fork();
        // In the child, the pipe's write end becomes standard output so the program's first line
        // reaches the parent; _exit(127) ends a child whose execl failed without running this
        // process's exit handlers.
        if (child_ == 0) {
            dup2(pipeEnds[1], STDOUT_FILENO);
            close(pipeEnds[0]);
            close(pipeEnds[1]);
            execl(program.c_str(), program.c_str(), "--latency", latency.c_str(), "--connection-delay", delay.c_str(),
                  "--changed", changed.c_str(), "--keep-alive", keepAlive.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(pipeEnds[1]);
        // "sample-market listening on HOST:PORT https HOST:PORT ca FILE"
        std::string line;
        char c = 0;
        // Reads one byte at a time up to the first newline, so nothing past that line is consumed;
        // if the child dies or execl failed, read reaches end of file and the short line fails the
        // sscanf below.
        while (child_ > 0 && read(pipeEnds[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(pipeEnds[0]);
        char host[128] = {};
        char https[128] = {};
        char ca[1024] = {};
        // The widths 127 and 1023 keep sscanf inside the three buffers, each one byte larger for
        // the terminator.
        if (child_ <= 0 ||
            std::sscanf(line.c_str(), "sample-market listening on %127s https %127s ca %1023s", host, https, ca) != 3) {
            std::fprintf(stderr, "%s did not start (it said: %s)\n", program.c_str(), line.c_str());
            Stop();
            return false;
        }
        hostPort_ = host;
        httpsHostPort_ = https;
        caFile = ca;
    }
    // The dynamic data comes over TLS, as on the marketplace.
    setenv("TALLOWIN_CA_FILE", caFile.c_str(), 1);
    return true;
}

tallowin::Endpoints BenchMarket::Endpoints() const {
    return market::EndpointsAt(hostPort_, httpsHostPort_);
}

MarketCounts BenchMarket::Counts() {
    if (inProcess_)
        return {inProcess_->State().requestCount.load(), inProcess_->State().connectionCount.load()};
    const std::string text = PlainGet(hostPort_, "/market/counters");
    // Each counter reading opens one connection that the market counts; subtracting every reading
    // so far, this one included, leaves only the run's connections.
    ++countQueries_;
    return {CounterIn(text, "requests"), CounterIn(text, "connections") - countQueries_};
}

double BenchMarket::Stop() {
    if (inProcess_) {
        inProcess_->Stop();
        inProcess_.reset();
    }
    if (child_ <= 0)
        return 0;
    // SIGTERM, then wait4 reaps the child and collects its resource usage, whose user plus system
    // seconds are returned.
    kill(child_, SIGTERM);
    int status = 0;
    rusage usage{};
    wait4(child_, &status, 0, &usage);
    child_ = -1;
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

RunResult RunToEnd(const tallowin::RunSetup& setup) {
    WaitingHost host;
    RunResult result;
    const auto start = std::chrono::steady_clock::now();
    {
        tallowin::CollectionRun run(setup, host);
        run.Start();
        result.report = host.Wait();
        // The report is taken first; Join then waits for the run's work to finish before the run
        // is destroyed.
        run.Join();
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}

double PeakMemoryMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is in kilobytes on Linux, so dividing by 1024 gives MiB.
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

}  // namespace bench
