#pragma once
// The four page requests every stage fetches through. Each runs on the calling thread (a curl easy
// handle), has a time-out and a cancel hook, shares the process-wide cookie jar, verifies TLS
// certificates, and returns the response body as raw bytes; a failure gives an empty body.
// None examines the HTTP status: an error page is a body like any other.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace tallowin {

// Returns true when the transfer must end now (the run was stopped). Called often during a transfer.
using CancelHook = std::function<bool()>;

// The main page request ("GET" or "POST"; any other method gives an empty result).
struct HttpVisitOptions {
    std::string method = "GET";
    std::string postData;
    std::string cookies;                     // sent as one "Cookie: " line; when not blank, only these cookies are sent
    std::string* receivedCookies = nullptr;  // out: name=value pairs joined by "; "
    std::string proxy;                       // host:port of an HTTP proxy
    int timeoutSeconds = 90;                 // 0 also means 90
    std::string extraHeaders;                // lines ending in "\r\n", placed before the default lines
    std::string user;
    std::string password;
    std::string* responseHeaders = nullptr;  // out: the raw header block
    bool keepReceivedCookies = false;        // also store received cookies in the jar when own cookies were sent
    std::size_t maxBodyBytes = 0;            // 0: the page limit; pictures have a limit of their own
    CancelHook cancel;
};
std::string HttpVisit(const std::string& address, const HttpVisitOptions& options = {});

// The list builder's and the dynamic-data request: http or https, redirects followed or refused, optional
// body conversion. A time-out returns kTimeoutMessage instead of an empty body.
struct HttpVisitThreadedOptions {
    int method = 0;  // 1 = POST, anything else = GET
    std::string proxy;
    std::string extraHeaders;  // the default lines are appended directly to them
    std::string postData;
    std::string cookies;
    std::optional<int> timeoutSeconds;  // 60 when absent; 0 times out at once
    std::string* responseHeaders = nullptr;
    int conversion = 0;  // 1 = body taken as UTF-8 text, 2 = body from Big5 to simplified text, other = raw bytes
    std::string* receivedCookies = nullptr;  // out: name=value;name=value;
    bool followRedirects = true;
    CancelHook cancel;
};
extern const char* const kTimeoutMessage;  // UTF-8
std::string HttpVisitThreaded(const std::string& address, const HttpVisitThreadedOptions& options = {});

// The picture download request.
struct XmlHttpVisitOptions {
    std::string method = "GET";
    std::string postData;
    std::string cookies;
    std::string* receivedCookies = nullptr;  // in/out: pairs appended, "; " between
    std::string proxy;
    int timeoutSeconds = 15;  // 0 also means 15
    std::string proxyUser;
    std::string proxyPassword;
    std::string referrer;          // empty: the address
    std::size_t maxBodyBytes = 0;  // 0: the page limit; pictures have a limit of their own
    CancelHook cancel;
};
std::string XmlHttpVisit(const std::string& address, const XmlHttpVisitOptions& options = {});

// The second try for a pasted item address, with its own cookie jar per registrable domain.
struct XmlHttpVisitExOptions {
    std::string method = "GET";  // in/out: upper-cased, empty means GET
    std::string postData;
    std::string cookies;  // in/out: cookies to add to the jar; on return the merged jar
    std::string* receivedCookies = nullptr;
    std::string extraHeaders;                // empty: the default block
    std::string* redirectAddress = nullptr;  // out: Location, or the whole header block when there is none
    bool forbidRedirects = false;
    int timeoutSeconds = 15;  // 0 or less means 15; 1 keeps the client's own defaults
    std::string* responseHeaders = nullptr;
    std::string postBytes;  // body when not empty
    std::string proxy;
    std::string proxyUser;
    std::string proxyPassword;
    CancelHook cancel;
};
// `address` is in/out: "http://" is put in front when it does not begin with "http".
std::string XmlHttpVisitEx(std::string& address, XmlHttpVisitExOptions& options);

}  // namespace tallowin
