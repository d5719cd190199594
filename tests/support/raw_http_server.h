#pragma once
// A tiny HTTP server on 127.0.0.1 that records every request byte for byte (header order and spelling
// included) and answers with scripted bytes: well-formed answers, odd header blocks, resets, stalls and
// answers trickling in. It closes a connection after each answer unless the reply keeps it open, and it
// records which connection each request came on.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

struct RawReply {
    std::string bytes;                     // sent as they are
    bool reset = false;                    // then the connection is reset instead of closed
    bool stall = false;                    // then the connection is held open, silent, until the server stops
    bool keepOpen = false;                 // then the connection waits for the next request
    std::chrono::milliseconds trickle{0};  // sends the bytes one at a time with this pause before each
};

// Builds a complete answer with "Content-Length" and "Connection: close" after the given header lines.
std::string RawAnswer(int status, const std::vector<std::string>& headerLines, const std::string& body);
// The same without "Connection: close": the client may send its next request on the connection.
std::string RawKeepAliveAnswer(int status, const std::vector<std::string>& headerLines, const std::string& body);

class RawHttpServer {
public:
    using Handler = std::function<RawReply(const std::string& request)>;

    explicit RawHttpServer(Handler handler);
    ~RawHttpServer();
    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;

    bool Start();
    void Stop();
    int Port() const { return port_; }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }

    std::vector<std::string> Requests() const;
    std::string LastRequest() const;
    // For each request in Requests(), the number of the connection it came on (0 for the first accepted).
    std::vector<int> RequestConnections() const;
    int Connections() const;

private:
    void AcceptLoop();
    void Serve(int socket, int connection);
    void SendSlowly(int socket, const std::string& bytes, std::chrono::milliseconds pause);
    bool ReadRequest(int socket, std::string& request);

    Handler handler_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptThread_;
    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    std::vector<std::string> requests_;
    std::vector<int> requestConnections_;
    std::vector<std::thread> connections_;
};

// The header lines of a raw request (request line excluded), in order.
std::vector<std::string> RequestHeaderLines(const std::string& request);
// The request line ("GET / HTTP/1.1").
std::string RequestLine(const std::string& request);
// What follows the blank line.
std::string RequestBody(const std::string& request);

}  // namespace testing_support
