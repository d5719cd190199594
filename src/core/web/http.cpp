/*
 * Turns a caller's page options into a TransferRequest, runs it through RunTransfer and reads back
 * the body, the header block and the cookies. Each visit adds default Accept, Referer and
 * Accept-Language lines when the caller's block lacks them. A cookie string that is blank after
 * trimming lets the shared jar supply and keep cookies; any other is sent as its own Cookie line
 * and bypasses the jar. Any failure, including a thrown exception, yields an empty string, except
 * that HttpVisitThreaded returns kTimeoutMessage when its time-out runs out or is not positive.
 */
#include "web/http.h"

#include <algorithm>
#include <chrono>

#include "web/codepage.h"
#include "web/cookie_jar.h"
#include "web/curl_transfer.h"
#include "web/http_texts.h"
#include "web/text.h"

namespace tallowin {

const char* const kTimeoutMessage =
    "超时返回，指定网站不能访问，或者你的网络出现问题，你可以把参数中的＂超时返回＂的值设置长一些。";

namespace {

constexpr int kVisitTimeoutSeconds = 90;
constexpr int kThreadedTimeoutSeconds = 60;
constexpr char kVisitAgent[] = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
constexpr char kThreadedAgent[] =
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 2.0.50727; .NET CLR 3.0.04506.648; .NET CLR "
    "3.5.21022)";
constexpr char kVisitAccept[] =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*\r\n";
constexpr char kThreadedAccept[] =
    "Accept: image/gif, image/bmp, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*\r\n";
constexpr char kFormType[] = "Content-Type: application/x-www-form-urlencoded\r\n";

// True when `name` occurs nowhere in the block. HttpVisit passes names ending in ": ", while
// HttpVisitThreaded passes bare names, so there "Accept" is also found inside an
// "Accept-Language:" line.
bool Lacks(const std::string& block, std::string_view name) {
    return FindText(block, name, 0, true) == std::string::npos;
}

// Only spaces are removed, so a proxy or credential made of spaces alone counts as empty.
std::string WithoutBlanks(std::string text) {
    std::erase(text, ' ');
    return text;
}

// Up to the first zero byte, as a text is read.
std::string_view TextPart(std::string_view bytes) {
    // With no zero byte, find gives npos and substr keeps the whole text.
    return bytes.substr(0, bytes.find('\0'));
}

}  // namespace

std::string HttpVisit(const std::string& address, const HttpVisitOptions& options) {
    try {
        const std::string method = ToUpperAscii(options.method);
        const bool post = method == "POST";
        // An empty method means GET; any method other than GET or POST ends the visit with "".
        if (!post && !method.empty() && method != "GET")
            return {};
        const auto target = SplitPageAddress(address);
        if (!target)
            return {};

        std::string block = options.extraHeaders;
        if (Lacks(block, "Accept: "))
            block += kVisitAccept;
        if (Lacks(block, "Referer: "))
            block += "Referer: " + address + "\r\n";
        if (Lacks(block, "Accept-Language: "))
            block += "Accept-Language: zh-cn\r\n";
        // A POST with empty postData sends no body, and the transfer then strips curl's
        // Content-Length line.
        const bool sendBody = post && !options.postData.empty();
        if (sendBody) {
            if (Lacks(block, "Content-Type: "))
                block += kFormType;
            // Added even when the caller's block already has a Content-Length line.
            block += "Content-Length: " + std::to_string(options.postData.size()) + "\r\n";
        }

        TransferRequest request;
        request.url = PageUrl(*target);
        request.post = post;
        request.sendBody = sendBody;
        request.body = options.postData;
        // Cookies that are all blank fall back to the jar.
        const bool ownCookies = !Trim(options.cookies).empty();
        // The cookie line is added to the request before the block is sent with it.
        if (ownCookies)
            request.headerLines.push_back("Cookie: " + options.cookies);
        for (std::string& line : HeaderLines(block))
            request.headerLines.push_back(std::move(line));
        request.userAgent = kVisitAgent;
        // The proxy serves plain HTTP only, as the "http=" proxy list of the system's client did.
        if (!target->secure)
            request.proxy = WithoutBlanks(options.proxy);
        // Credentials go out unchanged, and only when either one is non-blank after its spaces are
        // removed.
        if (!WithoutBlanks(options.user).empty() || !WithoutBlanks(options.password).empty()) {
            request.user = options.user;
            request.password = options.password;
        }
        request.useCookieJar = !ownCookies;
        request.followRedirects = true;
        // Zero or a negative value gives the 90-second default.
        const int seconds = options.timeoutSeconds > 0 ? options.timeoutSeconds : kVisitTimeoutSeconds;
        request.totalTimeout = std::chrono::seconds(seconds);
        request.maxBodyBytes = options.maxBodyBytes;
        request.cancel = options.cancel;

        TransferResult result = RunTransfer(request);
        if (result.status != TransferStatus::Ok)
            return {};

        // The header block is fitted only when some output needs it.
        const bool wantBlock =
            options.responseHeaders != nullptr || options.receivedCookies != nullptr || options.keepReceivedCookies;
        const std::string headers = wantBlock ? FitHeaderBuffer(result.headerBlock) : std::string();
        if (options.receivedCookies != nullptr) {
            std::string cookies;
            AppendCookiePairs(cookies, headers, "Set-Cookie:");
            *options.receivedCookies = std::move(cookies);
        }
        // Without cookies of its own the request used the jar, which already kept what arrived.
        if (options.keepReceivedCookies && ownCookies && headers.find("Set-Cookie:") != std::string::npos) {
            // Each line holding "Set-Cookie" that is longer than 12 characters loses its first 12,
            // the length of "Set-Cookie: ", and the rest is stored under the page's host.
            for (const std::string& line : SplitText(headers, "\r\n")) {
                if (line.find("Set-Cookie") != std::string::npos && line.size() > 12) {
                    StoreReceivedCookie(target->host, line.substr(12));
                }
            }
        }
        if (options.responseHeaders != nullptr)
            *options.responseHeaders = headers;
        // An empty string stands both for a failure and for an empty body.
        return std::move(result.body);
    } catch (...) {
        return {};
    }
}

std::string HttpVisitThreaded(const std::string& rawAddress, const HttpVisitThreadedOptions& options) {
    try {
        if (Trim(rawAddress).empty())
            return {};
        std::string address = rawAddress;
        if (!address.starts_with("http://") && !address.starts_with("https://"))
            address.insert(0, "http://");
        // No value gives 60 s, and for example 5 gives 5000 ms. A zero or negative value returns
        // the time-out text before any request is made.
        const long long timeoutMs =
            static_cast<long long>(options.timeoutSeconds.value_or(kThreadedTimeoutSeconds)) * 1000;
        if (timeoutMs <= 0)
            return kTimeoutMessage;

        // Clears the caller's outputs so that a failure leaves no stale headers or cookies; the
        // cancelled path below skips this.
        auto failed = [&options] {
            if (options.responseHeaders != nullptr)
                options.responseHeaders->clear();
            if (options.receivedCookies != nullptr)
                options.receivedCookies->clear();
            return std::string();
        };
        const auto target = SplitPageAddress(address);
        if (!target)
            return failed();

        const std::string& extra = options.extraHeaders;
        std::string agent = kThreadedAgent;
        // The trimmed text after "User-Agent:" up to the next "\r\n" becomes the agent.
        if (!Lacks(extra, "User-Agent:"))
            agent = Trim(TextBetween(extra, "User-Agent:", "\r\n"));

        // The default lines follow the caller's block directly: a block without a final "\r\n" gets the
        // first of them glued to its last line.
        std::string block = extra;
        if (Lacks(block, "Accept"))
            block += kThreadedAccept;
        if (Lacks(block, "Referer"))
            block += "Referer: " + address + "\r\n";
        if (Lacks(block, "Accept-Language"))
            block += "Accept-Language: zh-cn\r\n";
        const bool post = options.method == 1;
        const bool sendBody = post && !options.postData.empty();
        // A GET adds the cookie line followed by a blank line. A POST adds it only when it has a
        // body, so a bodyless POST with cookies sends no Cookie line, and it does not use the jar
        // either.
        if (!post) {
            if (!options.cookies.empty())
                block += "Cookie: " + options.cookies + "\r\n\r\n";
        } else if (sendBody) {
            if (Lacks(block, "Content-Type"))
                block += kFormType;
            if (Lacks(block, "Content-Length")) {
                block += "Content-Length: " + std::to_string(options.postData.size()) + "\r\n";
            }
            if (!options.cookies.empty())
                block += "Cookie: " + options.cookies + "\r\n\r\n";
        }

        TransferRequest request;
        request.url = PageUrl(*target);
        request.post = post;
        request.sendBody = sendBody;
        request.body = options.postData;
        request.headerLines = HeaderLines(block);
        request.userAgent = agent;
        if (!target->secure)
            request.proxy = WithoutBlanks(options.proxy);
        // The jar is used only when the cookie string is blank.
        request.useCookieJar = Trim(options.cookies).empty();
        request.followRedirects = options.followRedirects;
        request.totalTimeout = std::chrono::milliseconds(timeoutMs);
        request.cancel = options.cancel;

        TransferResult result = RunTransfer(request);
        // An answer that arrives in full still counts as timed out once the elapsed time reaches
        // the limit. With a limit of 5000 ms, an Ok answer measured at 5000 ms returns the
        // message.
        if (result.status == TransferStatus::TimedOut || result.elapsed.count() >= timeoutMs)
            return kTimeoutMessage;
        if (result.status == TransferStatus::Cancelled)
            return {};
        if (result.status != TransferStatus::Ok)
            return failed();

        const std::string headers = FitHeaderBuffer(result.headerBlock);
        if (options.responseHeaders != nullptr)
            *options.responseHeaders = headers;
        if (options.receivedCookies != nullptr)
            *options.receivedCookies = SemicolonCookiePairs(headers);
        // Conversion 1 reads the body as UTF-8 and conversion 2 converts Big5 to simplified text,
        // both cut at the first zero byte. Any other value returns the raw bytes.
        switch (options.conversion) {
            case 1:
                return Utf8BytesToText(TextPart(result.body));
            case 2:
                return Big5ToSimplified(TextPart(result.body));
            default:
                return std::move(result.body);
        }
    } catch (...) {
        return {};
    }
}

}  // namespace tallowin
