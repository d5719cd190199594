#include "web/local_only.h"

#include <curl/curl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "web/text.h"

namespace tallowin {
namespace {

std::atomic<RefusalHandler> refusalHandler{nullptr};

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using OwnedUrl = std::unique_ptr<CURLU, UrlDeleter>;

// One part of a read address; empty when curl cannot give it. curl may hand back a copy even when it fails (an
// international name it cannot convert), so what it hands back is always freed.
std::string UrlPart(CURLU* url, CURLUPart part, unsigned flags) {
    char* text = nullptr;
    const CURLUcode code = curl_url_get(url, part, &text, flags);
    std::string result = code == CURLUE_OK && text != nullptr ? std::string(text) : std::string();
    curl_free(text);
    return result;
}

// The address curl makes of `address` read against `base` (none: `address` alone); empty when unreadable.
std::string ResolvedAddress(const std::string& base, const std::string& address) {
    OwnedUrl url(curl_url());
    constexpr unsigned kFlags = CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME;
    if (!url || (!base.empty() && curl_url_set(url.get(), CURLUPART_URL, base.c_str(), kFlags) != CURLUE_OK) ||
        curl_url_set(url.get(), CURLUPART_URL, address.c_str(), kFlags) != CURLUE_OK)
        return {};
    return UrlPart(url.get(), CURLUPART_URL, 0);
}

bool IsLoopbackIpv4(std::string_view host) {
    int parts = 0;
    int first = -1;
    std::size_t i = 0;
    while (i <= host.size()) {
        const std::size_t dot = std::min(host.find('.', i), host.size());
        const std::string_view part = host.substr(i, dot - i);
        if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string_view::npos)
            return false;
        const int value = std::atoi(std::string(part).c_str());
        if (value > 255)
            return false;
        if (parts == 0)
            first = value;
        ++parts;
        i = dot + 1;
    }
    return parts == 4 && first == 127;
}

}  // namespace

bool LoopbackOnly() {
    const char* value = std::getenv(kLoopbackOnlyVariable);
    return value != nullptr && std::string_view(value) == "1";
}

bool IsLoopbackHost(std::string_view host) {
    const std::string lower = ToLowerAscii(host);
    std::string_view name = lower;
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']')
        name = name.substr(1, name.size() - 2);
    if (name == "::1" || name == "0:0:0:0:0:0:0:1")
        return true;
    if (name == "localhost" || (name.size() > 10 && name.ends_with(".localhost")))
        return true;
    return IsLoopbackIpv4(name);
}

std::string HostOfRequestAddress(std::string_view address) {
    OwnedUrl url(curl_url());
    const std::string text(address);
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) !=
                    CURLUE_OK)
        return {};
    // A name curl cannot turn into its ASCII form fails before any lookup; the others are checked as looked up.
    return UrlPart(url.get(), CURLUPART_HOST, CURLU_PUNYCODE);
}

bool RequestMayLeave(std::string_view address) {
    if (!LoopbackOnly())
        return true;
    const std::string host = HostOfRequestAddress(address);
    if (host.empty() || IsLoopbackHost(host))
        return true;
    if (const RefusalHandler handler = refusalHandler.load()) {
        handler(host);
        return false;
    }
    std::fprintf(stderr, "tallowin: a request to %s was refused: %s=1 keeps every request on this machine\n",
                 host.c_str(), kLoopbackOnlyVariable);
    std::fflush(stderr);
    std::abort();
}

bool RedirectMayLeave(std::string& from, std::string_view location) {
    if (!LoopbackOnly())
        return true;
    // The header line's value: blanks and its line break around it.
    const std::size_t first = location.find_first_not_of(" \t\r\n");
    const std::size_t last = location.find_last_not_of(" \t\r\n");
    location = first == std::string_view::npos ? std::string_view() : location.substr(first, last - first + 1);
    std::string next = ResolvedAddress(from, std::string(location));
    if (next.empty())
        return true;  // curl cannot follow what it cannot read
    from = std::move(next);
    return RequestMayLeave(from);
}

void SetRefusalHandler(RefusalHandler handler) {
    refusalHandler.store(handler);
}

}  // namespace tallowin
