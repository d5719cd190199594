#include "web/curl_transfer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform.h"
#include "thread_owned.h"
#include "web/cookie_jar.h"
#include "web/extra_authority.h"
#include "web/limits.h"
#include "web/local_only.h"
#include "web/pacing.h"
#include "web/text.h"

namespace tallowin {
namespace {

// Far above anything a page sends; only a hostile server reaches it.
constexpr std::size_t kMaxHeaderBlockBytes = 256u * 1024u;
constexpr std::size_t kMaxCaFileBytes = 1024u * 1024u;
constexpr long kMaxRedirects = 10;
constexpr int kPollMilliseconds = 100;  // how often a running transfer looks at its cancel hook

// How many idle connections a thread keeps: enough for the few hosts a worker talks to in turn.
constexpr long kKeptConnections = 8;

struct SharedState {
    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
};

void LockShared(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<SharedState*>(user)->locks[static_cast<std::size_t>(data)].lock();
}

void UnlockShared(CURL*, curl_lock_data data, void* user) {
    static_cast<SharedState*>(user)->locks[static_cast<std::size_t>(data)].unlock();
}

// Lives for the whole process: every thread's handles are attached to it until the thread ends.
SharedState* Shared() {
    static std::once_flag once;
    static SharedState* state = nullptr;
    std::call_once(once, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        auto* created = new SharedState;
        created->share = curl_share_init();
        if (created->share != nullptr) {
            curl_share_setopt(created->share, CURLSHOPT_LOCKFUNC, LockShared);
            curl_share_setopt(created->share, CURLSHOPT_UNLOCKFUNC, UnlockShared);
            curl_share_setopt(created->share, CURLSHOPT_USERDATA, created);
            // Only what curl supports sharing between concurrent threads: cookies live in our own store and
            // connections in each thread's handles.
            curl_share_setopt(created->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
            curl_share_setopt(created->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        }
        state = created;
    });
    return state;
}

// Every transfer asks for the extra authority: its file is read once per name, not once per request.
std::shared_ptr<const std::string> ExtraAuthorityPem() {
    static const auto kNone = std::make_shared<const std::string>();
    const std::optional<std::string> path = EnvironmentText("TALLOWIN_CA_FILE");
    if (!path || path->empty())
        return kNone;
    static std::mutex mutex;
    static std::string readPath;
    static std::shared_ptr<const std::string> read = kNone;
    std::lock_guard lock(mutex);
    if (readPath != *path) {
        std::string pem;
        if (std::FILE* file = OpenFile(*path, "rb")) {
            char buffer[16 * 1024];
            std::size_t got = 0;
            while (pem.size() < kMaxCaFileBytes &&
                   (got = std::fread(buffer, 1, std::min(sizeof buffer, kMaxCaFileBytes - pem.size()), file)) > 0)
                pem.append(buffer, got);
            std::fclose(file);
        }
        readPath = *path;
        read = std::make_shared<const std::string>(std::move(pem));
    }
    return read;
}

struct Collector {
    std::string body;
    std::string headers;
    std::size_t maxBody = 0;
    bool tooLarge = false;
    bool setCookies = false;  // some answer on the way (a redirect step too) had a Set-Cookie line
    // With the loopback guard: the address the next redirect is read against, checked before curl follows it.
    bool checkRedirects = false;
    std::string redirectBase;
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* collector = static_cast<Collector*>(user);
    const std::size_t length = size * count;
    const std::string_view line(data, length);
    // A new status line starts another answer (a redirect step, an interim 100): keep the last one only.
    if (line.substr(0, 5) == "HTTP/") {
        collector->headers.clear();
        collector->body.clear();
    }
    if (collector->headers.size() + length > kMaxHeaderBlockBytes) {
        collector->tooLarge = true;
        return 0;
    }
    if (line.size() > 11 && ToLowerAscii(line.substr(0, 11)) == "set-cookie:")
        collector->setCookies = true;
    if (collector->checkRedirects && line.size() > 9 && ToLowerAscii(line.substr(0, 9)) == "location:" &&
        !RedirectMayLeave(collector->redirectBase, line.substr(9)))
        return 0;
    // A body of known length is received into a buffer of its size: growing by appends held up to three times it.
    if (line.size() > 15 && ToLowerAscii(line.substr(0, 15)) == "content-length:") {
        std::size_t announced = 0;
        const std::string digits = Trim(line.substr(15));
        const std::from_chars_result read = std::from_chars(digits.data(), digits.data() + digits.size(), announced);
        if (read.ec == std::errc() && announced <= collector->maxBody)
            collector->body.reserve(announced);
    }
    collector->headers.append(line);
    return length;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* collector = static_cast<Collector*>(user);
    const std::size_t length = size * count;
    if (collector->body.size() + length > collector->maxBody) {
        collector->tooLarge = true;
        return 0;
    }
    collector->body.append(data, length);
    return length;
}

// Spaces and control characters are not allowed in an address on the wire.
std::string EscapeUnsafeAddressBytes(const std::string& url) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(url.size());
    for (const char c : url) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7f) {
            escaped += '%';
            escaped += kHex[byte >> 4];
            escaped += kHex[byte & 0x0f];
        } else {
            escaped += c;
        }
    }
    return escaped;
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The handles of one thread, kept between its transfers so that its connections stay alive. They live in
// the multi handle's connection cache; two easy handles share them: one with a cookie engine for requests
// that use the jar, one that never has cookies of its own.
struct ThreadHandles {
    std::unique_ptr<CURLM, MultiDeleter> multi;
    std::unique_ptr<CURL, EasyDeleter> withJar;
    std::unique_ptr<CURL, EasyDeleter> withoutJar;
    std::string authority;  // the extra trusted authority the connections were verified with

    // The easy handles go first: they may still point at the multi handle's connections.
    ~ThreadHandles() {
        withJar.reset();
        withoutJar.reset();
        multi.reset();
    }
};

ThreadHandles* HandlesOfThisThread(const std::string& authority, SharedState* shared) {
    std::unique_ptr<ThreadHandles>& handles = ThreadOwned<std::unique_ptr<ThreadHandles>>();
    // Connections verified against another set of authorities must not serve this request.
    if (handles && handles->authority != authority)
        handles.reset();
    if (!handles) {
        auto made = std::make_unique<ThreadHandles>();
        made->multi.reset(curl_multi_init());
        made->withJar.reset(curl_easy_init());
        made->withoutJar.reset(curl_easy_init());
        if (!made->multi || !made->withJar || !made->withoutJar)
            return nullptr;
        curl_multi_setopt(made->multi.get(), CURLMOPT_MAXCONNECTS, kKeptConnections);
        // A reset keeps the share, the cookies and the connections: it only forgets the options.
        curl_easy_setopt(made->withJar.get(), CURLOPT_SHARE, shared->share);
        curl_easy_setopt(made->withoutJar.get(), CURLOPT_SHARE, shared->share);
        // Any cookie line starts the engine, which then stays on across resets; the usual empty cookie file
        // would be dropped (and leaked) by the next reset. The line itself is not a cookie and is ignored.
        curl_easy_setopt(made->withJar.get(), CURLOPT_COOKIELIST, "");
        made->authority = authority;
        handles = std::move(made);
    }
    for (CURL* easy : {handles->withJar.get(), handles->withoutJar.get()}) {
        curl_easy_reset(easy);
        // With a certificate folder beside the bundle (Debian's curl has both) curl builds a new trust store
        // for every connection, tens of milliseconds each; from the bundle alone it keeps the store it built.
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    }
    return handles.get();
}

std::vector<BrowserCookie> EngineCookies(CURL* easy) {
    std::vector<BrowserCookie> cookies;
    curl_slist* list = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_COOKIELIST, &list) != CURLE_OK)
        return cookies;
    for (curl_slist* item = list; item != nullptr; item = item->next) {
        if (auto cookie = ParseCookieFileLine(item->data))
            cookies.push_back(std::move(*cookie));
    }
    curl_slist_free_all(list);
    return cookies;
}

bool Cancelled(const CancelHook& cancel) {
    return cancel && cancel();
}

long Milliseconds(std::chrono::milliseconds value) {
    return static_cast<long>(value.count());
}

TransferResult RunOneTransfer(const TransferRequest& request) {
    const auto started = std::chrono::steady_clock::now();
    TransferResult result;
    SharedState* shared = Shared();
    if (Cancelled(request.cancel)) {
        result.status = TransferStatus::Cancelled;
        return result;
    }
    if (shared->share == nullptr)
        return result;
    const std::shared_ptr<const std::string> authorityPem = ExtraAuthorityPem();
    const std::string& extraAuthority = *authorityPem;
    ThreadHandles* handles = HandlesOfThisThread(extraAuthority, shared);
    if (handles == nullptr)
        return result;
    CURLM* multi = handles->multi.get();
    CURL* easy = request.useCookieJar ? handles->withJar.get() : handles->withoutJar.get();

    Collector collector;
    collector.maxBody = request.maxBodyBytes > 0 ? request.maxBodyBytes : CurrentSizeLimits().maxBodyBytes;
    const std::string url = EscapeUnsafeAddressBytes(request.url);
    const std::string proxy = request.proxy.empty() ? std::string() : "http://" + request.proxy;
    if (!RequestMayLeave(url) || (!proxy.empty() && !RequestMayLeave(proxy)))
        return result;
    collector.checkRedirects = request.followRedirects && LoopbackOnly();
    collector.redirectBase = url;

    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    // The handle's cookie engine starts each transfer as a copy of the store.
    std::vector<BrowserCookie> sentCookies;
    if (request.useCookieJar) {
        curl_easy_setopt(easy, CURLOPT_COOKIELIST, "ALL");
        sentCookies = JarCookies();
        for (const BrowserCookie& cookie : sentCookies)
            curl_easy_setopt(easy, CURLOPT_COOKIELIST, CookieFileLine(cookie).c_str());
    }
    // An empty proxy also keeps curl from taking one from the environment.
    curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (!request.proxyUser.empty()) {
        curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, request.proxyUser.c_str());
        curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, request.proxyPassword.c_str());
    }
    if (!request.user.empty()) {
        curl_easy_setopt(easy, CURLOPT_USERNAME, request.user.c_str());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, request.password.c_str());
        // More than one method: curl waits for the server's challenge before it sends credentials.
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
    }
    if (!request.userAgent.empty())
        curl_easy_setopt(easy, CURLOPT_USERAGENT, request.userAgent.c_str());
    if (!extraAuthority.empty())
        TrustExtraAuthority(easy, extraAuthority);

    // Lines of our own go out in the caller's order; the empty "Name:" entries only stop curl from adding
    // its defaults (an Accept line, Expect: 100-continue, a form Content-Type).
    curl_slist* rawList = nullptr;
    std::unique_ptr<curl_slist, ListDeleter> headerList;
    auto append = [&rawList, &headerList](std::string line) {
        std::erase_if(line, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
        curl_slist* grown = curl_slist_append(rawList, line.c_str());
        if (grown == nullptr)
            return false;
        if (rawList == nullptr)
            headerList.reset(grown);
        rawList = grown;
        return true;
    };
    bool listBuilt = true;
    for (const std::string& line : request.headerLines)
        listBuilt = listBuilt && append(line);
    listBuilt = listBuilt && append("Accept:") && append("Expect:") && append("Content-Type:");
    if (request.post && !request.sendBody)
        listBuilt = listBuilt && append("Content-Length:");
    if (!listBuilt)
        return result;
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, rawList);

    if (request.post) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        const std::string_view body = request.sendBody ? std::string_view(request.body) : std::string_view();
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
    } else {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }

    if (request.totalTimeout.count() > 0)
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, Milliseconds(request.totalTimeout));
    if (request.connectTimeout.count() > 0) {
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, Milliseconds(request.connectTimeout));
    }
    if (request.stallTimeout.count() > 0) {
        const long seconds = std::max(1L, static_cast<long>((request.stallTimeout.count() + 999) / 1000));
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, seconds);
    }

    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &collector);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &collector);

    if (curl_multi_add_handle(multi, easy) != CURLM_OK)
        return result;
    CURLcode code = CURLE_FAILED_INIT;
    bool cancelled = false;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK)
            break;
        if (running == 0) {
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
                if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
                    code = message->data.result;
            }
            break;
        }
        if (Cancelled(request.cancel)) {
            cancelled = true;
            break;
        }
        if (curl_multi_poll(multi, nullptr, 0, kPollMilliseconds, nullptr) != CURLM_OK)
            break;
    }
    long httpStatus = 0;
    if (curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &httpStatus) == CURLE_OK)
        result.httpStatus = httpStatus;
    curl_multi_remove_handle(multi, easy);
    // Only an answer that set cookies can have changed the copy (curl also drops cookies that expire).
    if (request.useCookieJar && collector.setCookies)
        KeepTransferCookies(sentCookies, EngineCookies(easy));

    result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    result.headerBlock = std::move(collector.headers);
    if (cancelled) {
        result.status = TransferStatus::Cancelled;
    } else if (collector.tooLarge) {
        result.status = TransferStatus::TooLarge;
    } else if (code == CURLE_OK) {
        result.status = TransferStatus::Ok;
        result.body = std::move(collector.body);
    } else if (code == CURLE_OPERATION_TIMEDOUT) {
        result.status = TransferStatus::TimedOut;
    } else {
        result.status = TransferStatus::Failed;
    }
    return result;
}

// The value of the first header line of that (lower-case) name, trimmed; "" when there is none.
std::string HeaderValue(std::string_view block, std::string_view name) {
    std::size_t start = 0;
    while (start < block.size()) {
        std::size_t end = block.find("\r\n", start);
        if (end == std::string_view::npos)
            end = block.size();
        const std::string_view line = block.substr(start, end - start);
        if (line.size() > name.size() && line[name.size()] == ':' && ToLowerAscii(line.substr(0, name.size())) == name)
            return Trim(line.substr(name.size() + 1));
        start = end + 2;
    }
    return {};
}

}  // namespace

TransferTally& ThisThreadTransfers() {
    return ThreadOwned<TransferTally>();
}

TransferResult RunTransfer(const TransferRequest& request) {
    HostPacer& pacer = ProcessPacer();
    const PacingSettings pacing = CurrentPacing();
    const std::string host = HostOfAddress(request.url);
    TransferResult result;
    for (int attempt = 0;; ++attempt) {
        if (!pacer.AwaitTurn(host, pacing, request.cancel)) {
            result = TransferResult{};
            result.status = TransferStatus::Cancelled;
            return result;
        }
        result = RunOneTransfer(request);
        TransferTally& tally = ThisThreadTransfers();
        ++tally.requests;
        if (result.status == TransferStatus::TimedOut)
            ++tally.timedOut;
        tally.lastStatus = result.status;
        tally.lastHttpStatus = result.httpStatus;
        tally.lastContentType = HeaderValue(result.headerBlock, "content-type");
        if (result.status != TransferStatus::Ok || !pacer.AnswerArrived(host, result.httpStatus, attempt, pacing))
            return result;
    }
}

}  // namespace tallowin
