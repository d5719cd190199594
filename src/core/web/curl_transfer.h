#pragma once
// One HTTP exchange on a curl easy handle, run on the calling thread. Every page request of the program
// goes through RunTransfer; the four public operations only build the request and read the answer.
// Each thread keeps its own handles between transfers, so consecutive requests to a host reuse the
// connection; no handle is ever used by two threads.

#include <curl/curl.h>

#include <chrono>
#include <string>
#include <vector>

#include "web/http.h"

namespace tallowin {

enum class TransferStatus {
    Ok,         // an answer arrived (any HTTP status)
    TimedOut,   // a time-out of the request ran out
    Cancelled,  // the cancel hook asked to stop
    TooLarge,   // the body or the header block passed its size limit
    Failed,     // no answer: bad address, unreachable host, TLS failure, reset connection, ...
};

struct TransferRequest {
    std::string url;
    bool post = false;      // POST, else GET
    bool sendBody = false;  // POST with `body` (possibly empty); without it POST carries no body
    std::string body;
    std::vector<std::string> headerLines;  // sent in this order after Host (and User-Agent when set below)
    std::string userAgent;                 // a "User-Agent:" line among headerLines takes its place
    std::string proxy;                     // host:port; empty: direct, whatever the environment says
    std::string proxyUser;
    std::string proxyPassword;
    std::string user;  // answered to an authentication challenge, never sent unasked
    std::string password;
    bool useCookieJar = false;  // the shared jar supplies and keeps cookies
    bool followRedirects = true;
    std::chrono::milliseconds totalTimeout{0};    // 0: none
    std::chrono::milliseconds connectTimeout{0};  // 0: curl's own
    std::chrono::milliseconds stallTimeout{0};    // 0: none; else ends a transfer that receives nothing this long
    std::size_t maxBodyBytes = 0;                 // 0: the page limit (SizeLimits::maxBodyBytes)
    CancelHook cancel;
};

struct TransferResult {
    TransferStatus status = TransferStatus::Failed;
    std::string body;         // the final answer's body
    std::string headerBlock;  // the final answer's status line and header lines, each ending in "\r\n", then "\r\n"
    long httpStatus = 0;      // the final answer's status code; 0 when none arrived
    std::chrono::milliseconds elapsed{0};
};

TransferResult RunTransfer(const TransferRequest& request);

// What the calling thread's transfers came to since its owner last reset it: a worker reads it per item.
struct TransferTally {
    int requests = 0;
    int timedOut = 0;
    TransferStatus lastStatus = TransferStatus::Ok;
    long lastHttpStatus = 0;
    std::string lastContentType;  // the last answer's Content-Type header, "" when it had none
};
TransferTally& ThisThreadTransfers();

}  // namespace tallowin
