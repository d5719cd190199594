/*
 * Sends a GET or POST request through RunTransfer in two variants and returns the response body.
 * The result is empty when the method is neither, when the transfer does not end Ok, or when
 * anything throws. XmlHttpVisit takes everything from its options and only appends received
 * Set-Cookie pairs for the caller. XmlHttpVisitEx writes into its arguments: it completes the
 * address and method and fills default headers. It merges the jar stored for the address's
 * registrable domain into options.cookies, stores the merged pairs back after the transfer, and
 * reports headers, new cookies and a redirect target.
 */
#include <chrono>

#include "web/cookie_jar.h"
#include "web/curl_transfer.h"
#include "web/http.h"
#include "web/http_texts.h"
#include "web/limits.h"
#include "web/text.h"

namespace tallowin {
namespace {

// Used whenever a caller passes a time-out of zero or less, for both connecting and the longest
// stall.
constexpr int kXmlTimeoutSeconds = 15;
// What the automation object uses when its time-outs are left alone: 60 s to connect, 30 s per receive.
constexpr int kObjectConnectSeconds = 60;
constexpr int kObjectReceiveSeconds = 30;
// A stored jar is used only if it fits with one byte to spare: 7499 bytes pass, 7500 do not.
constexpr std::size_t kJarBufferBytes = 7500;
constexpr char kObjectAgent[] = "Mozilla/4.0 (compatible; Win32; WinHttp.WinHttpRequest.5)";
// Only sent as a header line inside XmlHttpVisitEx's default extra headers; both functions also
// set kObjectAgent as the request's user agent.
constexpr char kExAgent[] = "Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 5.1)";
constexpr char kPictureAccept[] =
    "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, application/vnd.ms-excel, "
    "application/vnd.ms-powerpoint, application/msword, */*";
constexpr char kExAccept[] =
    "image/jpeg, application/x-ms-application, image/gif, application/xaml+xml, image/pjpeg, "
    "application/x-ms-xbap, application/x-shockwave-flash, application/vnd.ms-excel, application/vnd.ms-powerpoint, "
    "application/msword, */*";

// The object's time-outs bound each phase, not the whole transfer: a large picture that keeps arriving is
// not cut off before the overall limit, which only a server that trickles its answer reaches.
void SetPhaseTimeouts(TransferRequest& request, int connectSeconds, int receiveSeconds) {
    request.connectTimeout = std::chrono::seconds(connectSeconds);
    request.stallTimeout = std::chrono::seconds(receiveSeconds);
    request.totalTimeout = CurrentRequestTimeLimit();
}

}  // namespace

std::string XmlHttpVisit(const std::string& address, const XmlHttpVisitOptions& options) {
    try {
        // An empty method means GET and letter case is folded, so "post" works; any other verb
        // returns empty before a request is made.
        const std::string method = options.method.empty() ? "GET" : ToUpperAscii(options.method);
        if (method != "GET" && method != "POST")
            return {};
        // Without a referrer, the page's own address is sent as its referrer.
        const std::string& referrer = options.referrer.empty() ? address : options.referrer;

        TransferRequest request;
        request.url = address;
        request.post = method == "POST";
        request.sendBody = request.post;
        request.body = options.postData;
        request.headerLines = {"Referrer: " + referrer, std::string("Accept: ") + kPictureAccept,
                               "Accept-Language: zh-cn", "Content-Type: application/x-www-form-urlencoded"};
        if (!options.cookies.empty())
            request.headerLines.push_back("Cookie: " + options.cookies);
        request.userAgent = kObjectAgent;
        request.proxy = options.proxy;
        // Credentials go out only together with a proxy; a user name without a proxy is ignored.
        if (!options.proxy.empty() && !options.proxyUser.empty()) {
            request.proxyUser = options.proxyUser;
            request.proxyPassword = options.proxyPassword;
        }
        const int seconds = options.timeoutSeconds > 0 ? options.timeoutSeconds : kXmlTimeoutSeconds;
        SetPhaseTimeouts(request, seconds, seconds);
        request.maxBodyBytes = options.maxBodyBytes;
        request.cancel = options.cancel;

        TransferResult result = RunTransfer(request);
        // Cookies are handed back whatever the transfer status, before the body is discarded on
        // failure.
        if (options.receivedCookies != nullptr) {
            AppendCookiePairs(*options.receivedCookies, HeaderLinesWithoutStatus(result.headerBlock), "Set-Cookie");
        }
        return result.status == TransferStatus::Ok ? std::move(result.body) : std::string();
    } catch (...) {
        return {};
    }
}

std::string XmlHttpVisitEx(std::string& address, XmlHttpVisitExOptions& options) {
    try {
        if (!address.starts_with("http"))
            address.insert(0, "http://");
        options.method = options.method.empty() ? "GET" : ToUpperAscii(options.method);
        if (options.method != "GET" && options.method != "POST")
            return {};
        // Defaults apply only when the caller gave no headers; any caller-supplied block replaces
        // all of them, Referer included.
        if (options.extraHeaders.empty()) {
            options.extraHeaders = "Referer: " + address + "\r\nAccept-Language: zh-cn\r\nUser-Agent: " + kExAgent +
                                   "\r\nAccept: " + kExAccept + "\r\nContent-Type: application/x-www-form-urlencoded";
        }

        TransferRequest request;
        request.url = address;
        // A value of 1 selects the object's own defaults (60 s connect, 30 s per receive) rather
        // than a one-second limit; 0 gives 15 s for both.
        if (options.timeoutSeconds == 1) {
            SetPhaseTimeouts(request, kObjectConnectSeconds, kObjectReceiveSeconds);
        } else {
            const int seconds = options.timeoutSeconds > 0 ? options.timeoutSeconds : kXmlTimeoutSeconds;
            SetPhaseTimeouts(request, seconds, seconds);
        }
        request.proxy = options.proxy;
        if (!options.proxy.empty() && !options.proxyUser.empty()) {
            request.proxyUser = options.proxyUser;
            request.proxyPassword = options.proxyPassword;
        }
        request.followRedirects = !options.forbidRedirects;

        // This request carries its own jar, kept in the shared store under the registrable domain.
        const std::string site = "http://" + RegistrableDomain(address);
        std::string jar = CookiesFor(site);
        // An oversized jar is dropped entirely, so the request carries only the caller's cookies.
        if (jar.size() + 1 > kJarBufferBytes)
            jar.clear();
        // From here options.cookies holds the merged pairs, and it is exactly what is sent.
        options.cookies = MergeCookiePairs(jar, options.cookies, options.cancel);
        if (!options.cookies.empty())
            request.headerLines.push_back("Cookie: " + options.cookies);
        // Lines without a colon are not sent.
        for (std::string& line : HeaderLines(options.extraHeaders)) {
            if (line.find(':') != std::string::npos)
                request.headerLines.push_back(std::move(line));
        }
        request.userAgent = kObjectAgent;
        request.post = options.method == "POST";
        request.sendBody = request.post;
        // Raw post bytes take precedence over postData when both are set.
        request.body = options.postBytes.empty() ? options.postData : options.postBytes;
        request.cancel = options.cancel;

        TransferResult result = RunTransfer(request);

        const std::string headers = HeaderLinesWithoutStatus(result.headerBlock);
        std::string received;
        std::string redirect;
        // If there are several Location lines, the last one wins; the 9 characters of "Location:"
        // are removed wherever they are found, ignoring case.
        for (const std::string& line : SplitText(headers, "\r\n")) {
            if (line.find("Location:") != std::string::npos) {
                std::string rest = line;
                rest.erase(FindText(rest, "Location:", 0, true), 9);
                redirect = Trim(rest);
            }
            if (line.find("Set-Cookie") != std::string::npos) {
                // Keeps only the name=value part before the first ";" of each Set-Cookie line,
                // each followed by "; ".
                received += Trim(TextBetween(line, "Set-Cookie:", ";")) + "; ";
            }
        }
        if (options.responseHeaders != nullptr)
            *options.responseHeaders = headers;
        if (options.receivedCookies != nullptr)
            *options.receivedCookies = received;

        // Response cookies are merged over the sent ones, then each pair containing "=" is stored
        // under the site; a cancel stops storing partway.
        options.cookies = MergeCookiePairs(options.cookies, received, options.cancel);
        for (const std::string& piece : SplitText(options.cookies, ";")) {
            if (options.cancel && options.cancel())
                break;
            if (piece.find('=') == std::string::npos)
                continue;
            const std::vector<std::string> parts = SplitText(piece, "=");
            // A name keeps no blanks at its ends, or the next request would send a malformed pair.
            SetCookieFor(site, Trim(parts[0]), parts[1]);
        }
        // With no Location header, the whole header text is reported as the redirect address, so
        // the caller cannot assume it is a URL.
        if (redirect.empty())
            redirect = headers;
        if (options.redirectAddress != nullptr)
            *options.redirectAddress = redirect;
        return result.status == TransferStatus::Ok ? std::move(result.body) : std::string();
    } catch (...) {
        return {};
    }
}

}  // namespace tallowin
