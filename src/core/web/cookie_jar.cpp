#include "web/cookie_jar.h"

#include <charconv>
#include <ctime>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "web/curl_transfer.h"
#include "web/http_texts.h"
#include "web/text.h"

namespace tallowin {
namespace {

constexpr std::string_view kHttpOnlyPrefix = "#HttpOnly_";

// A tab or a line break would end a field of the store's line format early and let a page write fields of
// its own choosing.
std::string FieldText(std::string_view text) {
    std::string field(text);
    std::erase_if(field, [](char c) { return c == '\t' || c == '\r' || c == '\n'; });
    return field;
}

bool IsIpAddress(std::string_view host) {
    return host.find_first_not_of("0123456789.") == std::string_view::npos || host.find(':') != std::string_view::npos;
}

// An address given by number is its own domain: it has no subdomains.
bool DomainCovers(std::string_view domain, std::string_view host) {
    return host == domain || (!IsIpAddress(host) && (host.size() > domain.size() && host.ends_with(domain) &&
                                                     host[host.size() - domain.size() - 1] == '.'));
}

bool PathCovers(std::string_view cookiePath, std::string_view requestPath) {
    if (cookiePath.empty() || cookiePath == "/" || requestPath == cookiePath)
        return true;
    if (!requestPath.starts_with(cookiePath))
        return false;
    return cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

std::optional<BrowserCookie> ParseStoreLine(std::string_view line) {
    BrowserCookie cookie;
    if (line.starts_with(kHttpOnlyPrefix)) {
        cookie.httpOnly = true;
        line.remove_prefix(kHttpOnlyPrefix.size());
    } else if (line.starts_with("#")) {
        return std::nullopt;
    }
    std::vector<std::string> fields = SplitText(line, "\t");
    if (fields.size() < 6)
        return std::nullopt;
    if (fields.size() == 6)
        fields.emplace_back();
    const bool tailMatch = fields[1] == "TRUE";
    cookie.domain = ToLowerAscii(fields[0]);
    if (tailMatch && !cookie.domain.starts_with("."))
        cookie.domain.insert(0, ".");
    cookie.path = fields[2];
    cookie.secure = fields[3] == "TRUE";
    std::from_chars(fields[4].data(), fields[4].data() + fields[4].size(), cookie.expires);
    cookie.name = fields[5];
    cookie.value = fields[6];
    return cookie;
}

std::vector<BrowserCookie> StoredCookies() {
    std::vector<BrowserCookie> cookies;
    WithCookieStoreHandle([&cookies](CURL* easy) {
        curl_slist* list = nullptr;
        if (curl_easy_getinfo(easy, CURLINFO_COOKIELIST, &list) != CURLE_OK)
            return;
        for (curl_slist* item = list; item != nullptr; item = item->next) {
            if (auto cookie = ParseStoreLine(item->data))
                cookies.push_back(std::move(*cookie));
        }
        curl_slist_free_all(list);
    });
    return cookies;
}

void SendToStore(const std::string& command) {
    WithCookieStoreHandle([&command](CURL* easy) { curl_easy_setopt(easy, CURLOPT_COOKIELIST, command.c_str()); });
}

}  // namespace

void AddBrowserCookie(const BrowserCookie& cookie) {
    try {
        const std::string domain = ToLowerAscii(FieldText(cookie.domain));
        const std::string name = FieldText(cookie.name);
        if (domain.empty() || domain.starts_with("#") || name.empty())
            return;
        std::string path = FieldText(cookie.path);
        if (path.empty())
            path = "/";
        const bool tailMatch = domain.starts_with(".");
        SendToStore((cookie.httpOnly ? std::string(kHttpOnlyPrefix) : std::string()) + domain + "\t" +
                    (tailMatch ? "TRUE" : "FALSE") + "\t" + path + "\t" + (cookie.secure ? "TRUE" : "FALSE") + "\t" +
                    std::to_string(cookie.expires) + "\t" + name + "\t" + FieldText(cookie.value));
    } catch (...) {
    }
}

std::string CookiesFor(const std::string& address) {
    try {
        const auto target = SplitPageAddress(address);
        if (!target)
            return {};
        const std::string path = target->object.substr(0, target->object.find_first_of("?#"));
        const auto now = static_cast<std::int64_t>(std::time(nullptr));
        std::string pairs;
        for (const BrowserCookie& cookie : StoredCookies()) {
            const bool domainCookie = cookie.domain.starts_with(".");
            const std::string_view domain = std::string_view(cookie.domain).substr(domainCookie ? 1 : 0);
            if (domainCookie ? !DomainCovers(domain, target->host) : domain != target->host)
                continue;
            if (!PathCovers(cookie.path, path))
                continue;
            if (cookie.secure && !target->secure)
                continue;
            if (cookie.expires != 0 && cookie.expires < now)
                continue;
            if (!pairs.empty())
                pairs += "; ";
            pairs += cookie.name + "=" + cookie.value;
        }
        return pairs;
    } catch (...) {
        return {};
    }
}

void SetCookieFor(const std::string& siteAddress, const std::string& name, const std::string& value) {
    try {
        const auto site = SplitPageAddress(siteAddress);
        if (!site)
            return;
        // Like the system store this replaces, a cookie set for a site also reaches the site's subdomains.
        BrowserCookie cookie;
        cookie.domain = "." + site->host;
        cookie.name = name;
        cookie.value = value;
        AddBrowserCookie(cookie);
    } catch (...) {
    }
}

void ClearCookieJar() {
    try {
        SendToStore("ALL");
    } catch (...) {
    }
}

void StoreReceivedCookie(const std::string& host, const std::string& nameAndData) {
    try {
        const std::size_t equals = nameAndData.find('=');
        if (equals == std::string::npos)
            return;
        const std::vector<std::string> pieces = SplitText(std::string_view(nameAndData).substr(equals + 1), ";");
        BrowserCookie cookie;
        cookie.name = Trim(nameAndData.substr(0, equals));
        cookie.value = Trim(pieces.front());
        cookie.domain = ToLowerAscii(host);
        std::int64_t expires = 0;
        std::optional<std::int64_t> maxAge;
        for (std::size_t i = 1; i < pieces.size(); ++i) {
            const std::size_t split = pieces[i].find('=');
            const std::string key = ToLowerAscii(Trim(pieces[i].substr(0, split)));
            const std::string value = split == std::string::npos ? std::string() : Trim(pieces[i].substr(split + 1));
            if (key == "domain") {
                std::string domain = ToLowerAscii(value);
                while (domain.starts_with("."))
                    domain.erase(0, 1);
                // A bare top-level name would hand the cookie to every site under it.
                if (domain.find('.') != std::string::npos && DomainCovers(domain, cookie.domain)) {
                    cookie.domain = "." + domain;
                }
            } else if (key == "path" && value.starts_with("/")) {
                cookie.path = value;
            } else if (key == "expires") {
                const time_t when = curl_getdate(value.c_str(), nullptr);
                if (when > 0)
                    expires = when;
            } else if (key == "max-age") {
                std::int64_t seconds = 0;
                if (std::from_chars(value.data(), value.data() + value.size(), seconds).ec == std::errc()) {
                    maxAge = seconds;
                }
            } else if (key == "secure") {
                cookie.secure = true;
            } else if (key == "httponly") {
                cookie.httpOnly = true;
            }
        }
        if (maxAge)
            expires = *maxAge <= 0 ? 1 : static_cast<std::int64_t>(std::time(nullptr)) + *maxAge;
        cookie.expires = expires;
        AddBrowserCookie(cookie);
    } catch (...) {
    }
}

std::string RegistrableDomain(const std::string& address) {
    try {
        std::string_view rest = address;
        const std::string lower = ToLowerAscii(rest.substr(0, 8));
        if (lower.starts_with("http://")) {
            rest.remove_prefix(7);
        } else if (lower.starts_with("https://")) {
            rest.remove_prefix(8);
        }
        std::string_view host = rest.substr(0, rest.find('/'));
        host = host.substr(0, host.find(':'));
        const std::string lowerHost = ToLowerAscii(host);
        const std::size_t last = lowerHost.rfind('.');
        if (last == std::string::npos || last == 0)
            return lowerHost;
        const std::size_t before = lowerHost.rfind('.', last - 1);
        return before == std::string::npos ? lowerHost : lowerHost.substr(before + 1);
    } catch (...) {
        return {};
    }
}

std::string MergeCookiePairs(const std::string& jarText, const std::string& pairsText) {
    try {
        std::string jar = Trim(jarText);
        std::string pairs = Trim(pairsText);
        if (!jar.empty() && jar.back() != ';')
            jar += ';';
        if (!pairs.empty() && pairs.back() != ';')
            pairs += ';';
        std::vector<std::string> pieces = SplitText(pairs, ";");
        if (!pieces.empty() && pieces.back().empty())
            pieces.pop_back();
        for (const std::string& piece : pieces) {
            const std::size_t equals = piece.find('=');
            if (equals == std::string::npos)
                continue;
            const std::string name = piece.substr(0, equals);
            const std::size_t at = name.empty() ? (jar.empty() ? std::string::npos : 0) : FindText(jar, name, 0, true);
            if (at == std::string::npos) {
                jar += piece + ";";
                continue;
            }
            const std::size_t end = jar.find(';', at + name.size());
            const std::string oldPair = jar.substr(at, end == std::string::npos ? std::string::npos : end - at);
            jar = ReplaceAllIgnoreCase(jar, oldPair, piece);
        }
        std::string merged;
        for (const std::string& piece : SplitText(jar, ";")) {
            if (!piece.empty() && piece.back() == '=')
                continue;
            std::string pair = Trim(piece);
            if (pair.empty())
                continue;  // keeps "; ;" from piling up at the end of the jar
            merged += pair + "; ";
        }
        return Trim(merged);
    } catch (...) {
        return {};
    }
}

}  // namespace tallowin
