/*
 * Runs a loopback HTTP/1.1 server for tests that replays scripted replies and keeps every request
 * as raw bytes. Start binds a system-chosen port and launches an accept thread. That thread gives
 * each accepted socket its own thread and its own number. Serve then loops through ReadRequest,
 * which returns at the blank line plus Content-Length bytes, records the request under mutex_,
 * asks handler_ for a RawReply, and writes it. Afterwards it waits for the next request, stalls,
 * resets or closes. Stop sets stopping_ and signals stopped_, which ends every poll loop and wait,
 * then joins all threads.
 */
#include "raw_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>

namespace testing_support {
namespace {

// A request that reaches 1 MiB (1 << 20 bytes) without being complete makes ReadRequest fail,
// which ends its connection.
constexpr std::size_t kMaxRequestBytes = 1u << 20;

std::string LowerText(std::string text) {
    // The cast to unsigned char keeps bytes above 0x7F valid arguments for std::tolower.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::size_t ContentLength(const std::string& head) {
    // Lowercasing a copy of the same length makes the search ignore case, while the offset it
    // finds still indexes the original head.
    const std::string lower = LowerText(head);
    const std::size_t at = lower.find("\r\ncontent-length:");
    if (at == std::string::npos)
        return 0;
    // 17 is the length of "\r\ncontent-length:", so strtoul starts right after the colon, skips
    // spaces and stops at the "\r". A head without the header gives 0.
    return static_cast<std::size_t>(std::strtoul(head.c_str() + at + 17, nullptr, 10));
}

void SendAll(int socket, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE. The
        // loop covers partial sends and gives up silently on the first error.
        const ssize_t n = send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<std::size_t>(n);
    }
}

}  // namespace

std::string RawKeepAliveAnswer(int status, const std::vector<std::string>& headerLines, const std::string& body) {
    // The reason text depends only on the code: 302 gives "HTTP/1.1 302 OK" and 404 gives
    // "HTTP/1.1 404 Error".
    std::string answer = "HTTP/1.1 " + std::to_string(status) + (status < 400 ? " OK" : " Error") + "\r\n";
    for (const std::string& line : headerLines)
        answer += line + "\r\n";
    answer += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return answer;
}

std::string RawAnswer(int status, const std::vector<std::string>& headerLines, const std::string& body) {
    std::string answer = "HTTP/1.1 " + std::to_string(status) + (status < 400 ? " OK" : " Error") + "\r\n";
    for (const std::string& line : headerLines)
        answer += line + "\r\n";
    // Differs from RawKeepAliveAnswer only by the "Connection: close" line.
    answer += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    return answer;
}

RawHttpServer::RawHttpServer(Handler handler) : handler_(std::move(handler)) {}

RawHttpServer::~RawHttpServer() {
    Stop();
}

bool RawHttpServer::Start() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    if (listener_ < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(listener_, 64) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(listener_);
        listener_ = -1;
        return false;
    }
    port_ = ntohs(address.sin_port);
    // port_ is set before the thread starts, so Port() and Base() are valid as soon as Start
    // returns true.
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    return true;
}

void RawHttpServer::Stop() {
    {
        // stopping_ is set under the mutex so a thread between testing the predicate and waiting
        // on stopped_ cannot miss the notification.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopped_.notify_all();
    // Joining the accept thread first means no connection thread can be added after connections_
    // is swapped out.
    if (acceptThread_.joinable())
        acceptThread_.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard lock(mutex_);
        connections.swap(connections_);
    }
    // These joins end because ReadRequest rechecks stopping_ every 50 ms, and stall and trickle
    // waits watch stopped_.
    for (std::thread& connection : connections)
        connection.join();
    if (listener_ >= 0)
        close(listener_);
    listener_ = -1;
}

std::vector<std::string> RawHttpServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<int> RawHttpServer::RequestConnections() const {
    std::lock_guard lock(mutex_);
    return requestConnections_;
}

int RawHttpServer::Connections() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(connections_.size());
}

std::string RawHttpServer::LastRequest() const {
    std::lock_guard lock(mutex_);
    return requests_.empty() ? std::string() : requests_.back();
}

void RawHttpServer::AcceptLoop() {
    while (!stopping_) {
        pollfd waiting{listener_, POLLIN, 0};
        // The 50 ms timeout lets the loop notice stopping_ even when no client connects.
        if (poll(&waiting, 1, 50) <= 0)
            continue;
        const int connection = accept(listener_, nullptr, nullptr);
        if (connection < 0)
            continue;
        std::lock_guard lock(mutex_);
        // The number is the thread's index in connections_: 0 for the first accepted. connections_
        // only grows until Stop, so Connections() counts every accepted connection.
        const int number = static_cast<int>(connections_.size());
        connections_.emplace_back([this, connection, number] { Serve(connection, number); });
    }
}

bool RawHttpServer::ReadRequest(int socket, std::string& request) {
    char buffer[8192];
    std::size_t headEnd = std::string::npos;
    while (!stopping_ && request.size() < kMaxRequestBytes) {
        if (headEnd == std::string::npos)
            headEnd = request.find("\r\n\r\n");
        if (headEnd != std::string::npos &&
            request.size() >= headEnd + 4 + ContentLength(request.substr(0, headEnd + 2))) {
            return true;
        }
        pollfd waiting{socket, POLLIN, 0};
        if (poll(&waiting, 1, 50) <= 0)
            continue;
        const ssize_t n = recv(socket, buffer, sizeof(buffer), 0);
        // Zero means the peer closed and a negative value is an error; both end the connection
        // without recording anything.
        if (n <= 0)
            return false;
        request.append(buffer, static_cast<std::size_t>(n));
    }
    return false;
}

void RawHttpServer::SendSlowly(int socket, const std::string& bytes, std::chrono::milliseconds pause) {
    for (const char byte : bytes) {
        std::unique_lock lock(mutex_);
        // Waiting on the condition variable instead of sleeping lets Stop cut a pause short, and
        // the trickle then ends mid-answer.
        if (stopped_.wait_for(lock, pause, [this] { return stopping_.load(); }))
            return;
        // The lock is released before the send, so Requests() and the other readers are not held
        // up by a slow peer.
        lock.unlock();
        if (send(socket, &byte, 1, MSG_NOSIGNAL) != 1)
            return;
    }
}

void RawHttpServer::Serve(int socket, int connection) {
    for (;;) {
        std::string request;
        if (!ReadRequest(socket, request))
            break;
        {
            // The request is recorded before the handler runs, so a test sees it even while the
            // reply stalls.
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            requestConnections_.push_back(connection);
        }
        // The handler runs without the mutex held, so it may call Requests() or LastRequest()
        // itself.
        const RawReply reply = handler_(request);
        if (reply.trickle.count() > 0) {
            SendSlowly(socket, reply.bytes, reply.trickle);
        } else {
            SendAll(socket, reply.bytes);
        }
        if (reply.stall) {
            std::unique_lock lock(mutex_);
            stopped_.wait(lock, [this] { return stopping_.load(); });
        }
        // keepOpen only matters when neither stall nor reset is set.
        if (reply.keepOpen && !reply.stall && !reply.reset)
            continue;
        if (reply.reset) {
            // A zero linger timeout makes close send a reset (RST) instead of the normal close
            // sequence.
            linger hard{1, 0};
            setsockopt(socket, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
        } else {
            // Sends FIN so the client sees the end of the answer before close.
            shutdown(socket, SHUT_WR);
        }
        break;
    }
    close(socket);
}

std::vector<std::string> RequestHeaderLines(const std::string& request) {
    std::vector<std::string> lines;
    const std::size_t end = request.find("\r\n\r\n");
    std::size_t at = request.find("\r\n");
    // For "GET / HTTP/1.1\r\nA: 1\r\n\r\n", at starts at 14 and end is 20. The first pass takes
    // "A: 1" and sets at to 20, which stops the loop.
    while (at != std::string::npos && at < end) {
        const std::size_t next = request.find("\r\n", at + 2);
        lines.push_back(request.substr(at + 2, next - at - 2));
        at = next;
    }
    return lines;
}

std::string RequestLine(const std::string& request) {
    return request.substr(0, request.find("\r\n"));
}

std::string RequestBody(const std::string& request) {
    const std::size_t end = request.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : request.substr(end + 4);
}

}  // namespace testing_support
