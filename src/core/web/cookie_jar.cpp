/*
 * Keeps the process's one cookie store and converts cookies between the forms other code uses:
 * curl's cookie-file lines, Set-Cookie answers, Cookie request lines, copied login lines and the
 * jar text that MergeCookiePairs maintains. The private CookieStore holds entries in one
 * insertion-ordered list, indexed by key and by registrable domain, and a single mutex guards all
 * three indexes. A transfer reads a snapshot through JarCookies. Afterwards it reports the
 * difference between that snapshot and its engine's final cookies through KeepTransferCookies, so
 * changes made by other threads in the meantime survive. Every public entry point except the pure
 * parsers catches all exceptions and falls back to doing nothing or returning an empty result.
 */
#include "web/cookie_jar.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <iterator>
#include <list>
#include <mutex>
#include <unordered_map>

#include "web/http_texts.h"
#include "web/limits.h"
#include "web/text.h"

namespace tallowin {
namespace {

// A line of curl's cookie file that starts with this prefix is an HttpOnly cookie rather than a
// comment.
constexpr std::string_view kHttpOnlyPrefix = "#HttpOnly_";

// A tab or a line break would end a field of the store's line format early and let a page write fields of
// its own choosing.
std::string FieldText(std::string_view text) {
    std::string field(text);
    std::erase_if(field, [](char c) { return c == '\t' || c == '\r' || c == '\n'; });
    return field;
}

// A host made only of digits and dots counts as an IPv4 address, and any host with a colon counts
// as IPv6.
bool IsIpAddress(std::string_view host) {
    return host.find_first_not_of("0123456789.") == std::string_view::npos || host.find(':') != std::string_view::npos;
}

// An address given by number is its own domain: it has no subdomains.
bool DomainCovers(std::string_view domain, std::string_view host) {
    // For example, "taobao.com" covers "item.taobao.com" but not "xtaobao.com", because the
    // character just before the matched suffix must be a dot.
    return host == domain || (!IsIpAddress(host) && (host.size() > domain.size() && host.ends_with(domain) &&
                                                     host[host.size() - domain.size() - 1] == '.'));
}

// For example, "/shop" covers "/shop" and "/shop/item" but not "/shopping", while "/shop/" covers
// "/shop/x". The index into requestPath is in range because a longer path that starts with
// cookiePath has at least one more character.
bool PathCovers(std::string_view cookiePath, std::string_view requestPath) {
    if (cookiePath.empty() || cookiePath == "/" || requestPath == cookiePath)
        return true;
    if (!requestPath.starts_with(cookiePath))
        return false;
    return cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

// Key of a cookie as curl's engine matches them: domain (letter case ignored), path, name.
std::string KeyOf(const BrowserCookie& cookie) {
    return ToLowerAscii(cookie.domain) + '\t' + cookie.path + '\t' + cookie.name;
}

// A zero expiry marks a session cookie, which never expires. A cookie that expires exactly at
// `now` still counts as live.
bool Expired(const BrowserCookie& cookie, std::int64_t now) {
    return cookie.expires != 0 && cookie.expires < now;
}

// Compares only the fields outside KeyOf, because two cookies under the same key already agree on
// domain, path and name.
bool SameCookie(const BrowserCookie& a, const BrowserCookie& b) {
    return a.value == b.value && a.expires == b.expires && a.secure == b.secure && a.httpOnly == b.httpOnly;
}

std::int64_t Now() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

// Insertion-ordered cookies with a list per registrable domain, so that adding, replacing and evicting the
// oldest are each constant time however many cookies a hostile answer brings.
class CookieStore {
public:
    // Builds the key before taking the lock, so the time spent holding the lock stays short.
    void Put(BrowserCookie cookie, std::int64_t now) {
        std::string key = KeyOf(cookie);
        std::lock_guard lock(mutex_);
        PutLocked(std::move(key), std::move(cookie), now);
    }

    // Takes one lock for the whole batch, so another thread never sees only part of a transfer's
    // changes.
    void Apply(std::vector<BrowserCookie> puts, const std::vector<std::string>& erases, std::int64_t now) {
        std::lock_guard lock(mutex_);
        for (const std::string& key : erases)
            EraseLocked(key);
        for (BrowserCookie& cookie : puts) {
            std::string key = KeyOf(cookie);
            PutLocked(std::move(key), std::move(cookie), now);
        }
    }

    // Copies the cookies under the lock. Expired entries stay in the store until they are replaced
    // or evicted; they are only filtered out here.
    std::vector<BrowserCookie> Live(std::int64_t now) const {
        std::vector<BrowserCookie> live;
        std::lock_guard lock(mutex_);
        live.reserve(order_.size());
        for (const Entry& entry : order_) {
            if (!Expired(entry.cookie, now))
                live.push_back(entry.cookie);
        }
        return live;
    }

    void Clear() {
        std::lock_guard lock(mutex_);
        order_.clear();
        byKey_.clear();
        byDomain_.clear();
    }

private:
    // Entry is declared before it is defined because it stores an iterator into a list of itself.
    struct Entry;
    using Order = std::list<Entry>;
    struct Entry {
        BrowserCookie cookie;
        std::string key;
        std::string domain;  // registrable domain: the unit of the per-domain cap
        std::list<Order::iterator>::iterator inDomain;
    };

    // When the key already exists, the entry is replaced in place and keeps its age in order_. A
    // new cookie goes to the back, and then the per-domain cap and the overall cap each evict from
    // the front, oldest first.
    void PutLocked(std::string key, BrowserCookie cookie, std::int64_t now) {
        if (Expired(cookie, now)) {
            EraseLocked(key);  // a cookie sent already expired deletes the one it names
            return;
        }
        if (const auto found = byKey_.find(key); found != byKey_.end()) {
            found->second->cookie = std::move(cookie);
            return;
        }
        // The leading dot is stripped first, so ".item.taobao.com" and "item.taobao.com" are both
        // counted under "taobao.com".
        std::string domain = RegistrableDomain(
            std::string(std::string_view(cookie.domain).substr(cookie.domain.starts_with(".") ? 1 : 0)));
        order_.push_back({std::move(cookie), key, domain, {}});
        const auto added = std::prev(order_.end());
        std::list<Order::iterator>& ofDomain = byDomain_[domain];
        // Keeping the entry's own position in its domain list lets EraseLocked unlink it in
        // constant time.
        added->inDomain = ofDomain.insert(ofDomain.end(), added);
        byKey_.emplace(std::move(key), added);

        // Each cap has a floor of 1. Because of that, the first loop never empties the domain list
        // that `ofDomain` refers to, and the entry just added at the back is never the one
        // evicted.
        const CookieLimits limits = CurrentCookieLimits();
        while (ofDomain.size() > std::max<std::size_t>(limits.perDomain, 1))
            EraseLocked(ofDomain.front()->key);
        while (order_.size() > std::max<std::size_t>(limits.inAll, 1))
            EraseLocked(order_.front().key);
    }

    // An unknown key does nothing. Otherwise the entry leaves all three indexes, and a domain
    // whose list becomes empty is dropped so that byDomain_ does not keep empty lists.
    void EraseLocked(const std::string& key) {
        const auto found = byKey_.find(key);
        if (found == byKey_.end())
            return;
        const Order::iterator entry = found->second;
        byKey_.erase(found);
        const auto domain = byDomain_.find(entry->domain);
        domain->second.erase(entry->inDomain);
        if (domain->second.empty())
            byDomain_.erase(domain);
        order_.erase(entry);
    }

    mutable std::mutex mutex_;
    Order order_;  // oldest first
    // Maps KeyOf text to the entry, so replacing and erasing find it without scanning order_.
    std::unordered_map<std::string, Order::iterator> byKey_;
    // Maps a registrable domain to its entries, oldest first, which is the order the per-domain
    // cap evicts in.
    std::unordered_map<std::string, std::list<Order::iterator>> byDomain_;
};

// Lives for the whole process: it must outlast every worker and the login window.
CookieStore& Store() {
    // The store is never deleted, so no destructor runs at exit while another thread may still be
    // using it.
    static auto* store = new CookieStore;
    return *store;
}

}  // namespace

// For example, an HttpOnly cookie for ".taobao.com" becomes
// "#HttpOnly_.taobao.com\tTRUE\t/\tFALSE\t0\tname\tvalue". The second field is TRUE exactly when
// the domain starts with a dot.
std::string CookieFileLine(const BrowserCookie& cookie) {
    const std::string domain = ToLowerAscii(FieldText(cookie.domain));
    std::string path = FieldText(cookie.path);
    if (path.empty())
        path = "/";
    const bool tailMatch = domain.starts_with(".");
    return (cookie.httpOnly ? std::string(kHttpOnlyPrefix) : std::string()) + domain + "\t" +
           (tailMatch ? "TRUE" : "FALSE") + "\t" + path + "\t" + (cookie.secure ? "TRUE" : "FALSE") + "\t" +
           std::to_string(cookie.expires) + "\t" + FieldText(cookie.name) + "\t" + FieldText(cookie.value);
}

// Any other line starting with "#" is a comment and yields nothing. A line with six fields gets an
// empty value.
std::optional<BrowserCookie> ParseCookieFileLine(std::string_view line) {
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
    // If the field is not a number, from_chars leaves `expires` at 0, and the cookie is read as a
    // session cookie.
    std::from_chars(fields[4].data(), fields[4].data() + fields[4].size(), cookie.expires);
    cookie.name = fields[5];
    cookie.value = fields[6];
    return cookie;
}

std::vector<BrowserCookie> JarCookies() {
    try {
        return Store().Live(Now());
    } catch (...) {
        return {};
    }
}

// For example, if `sent` is {a=1, b=2} and `held` is {a=1, c=3}, then c is put, b's key is erased
// and a is left alone. Each key that `held` matches is removed from `before`, so whatever is left
// in `before` is exactly what the transfer dropped.
void KeepTransferCookies(const std::vector<BrowserCookie>& sent, const std::vector<BrowserCookie>& held) {
    try {
        std::unordered_map<std::string, const BrowserCookie*> before;
        before.reserve(sent.size());
        for (const BrowserCookie& cookie : sent)
            before.emplace(KeyOf(cookie), &cookie);
        std::vector<BrowserCookie> puts;
        for (const BrowserCookie& cookie : held) {
            const auto found = before.find(KeyOf(cookie));
            if (found == before.end()) {
                puts.push_back(cookie);
                continue;
            }
            if (!SameCookie(*found->second, cookie))
                puts.push_back(cookie);
            before.erase(found);
        }
        std::vector<std::string> erases;
        erases.reserve(before.size());
        for (const auto& [key, cookie] : before)
            erases.push_back(key);
        Store().Apply(std::move(puts), erases, Now());
    } catch (...) {
    }
}

// Strips tabs and line breaks from every text field and lowercases the domain. A cookie with no
// domain or name is refused, and so is a domain starting with "#", which would read back as a
// comment line. An empty path becomes "/".
void AddBrowserCookie(const BrowserCookie& cookie) {
    try {
        BrowserCookie clean;
        clean.domain = ToLowerAscii(FieldText(cookie.domain));
        clean.name = FieldText(cookie.name);
        if (clean.domain.empty() || clean.domain.starts_with("#") || clean.name.empty())
            return;
        clean.path = FieldText(cookie.path);
        if (clean.path.empty())
            clean.path = "/";
        clean.value = FieldText(cookie.value);
        clean.secure = cookie.secure;
        clean.httpOnly = cookie.httpOnly;
        clean.expires = cookie.expires;
        Store().Put(std::move(clean), Now());
    } catch (...) {
    }
}

// The query and fragment are cut from the path before matching. A dotted cookie matches the host
// or its subdomains, while a host-only cookie matches only its exact host. Secure cookies are sent
// only to a secure address. The pairs come out oldest first.
std::string CookiesFor(const std::string& address) {
    try {
        const auto target = SplitPageAddress(address);
        if (!target)
            return {};
        const std::string path = target->object.substr(0, target->object.find_first_of("?#"));
        const std::int64_t now = Now();
        std::string pairs;
        for (const BrowserCookie& cookie : Store().Live(now)) {
            const bool domainCookie = cookie.domain.starts_with(".");
            const std::string_view domain = std::string_view(cookie.domain).substr(domainCookie ? 1 : 0);
            if (domainCookie ? !DomainCovers(domain, target->host) : domain != target->host)
                continue;
            if (!PathCovers(cookie.path, path))
                continue;
            if (cookie.secure && !target->secure)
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

// The cookie gets the default path "/" and no expiry, so it is a session cookie.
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
        Store().Clear();
    } catch (...) {
    }
}

// The first ";" piece is the value, and each later piece is an attribute whose name is compared
// without regard to case. An attribute with no "=" gets an empty value, which is how Secure and
// HttpOnly are recognised.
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
            // For example, from host "item.taobao.com", "Domain=.taobao.com" becomes
            // ".taobao.com", while "Domain=com" and "Domain=other.com" leave the cookie host-only.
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
                // curl_getdate gives -1 for a date it cannot read, so only a positive time is
                // accepted.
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
        // Max-Age wins over Expires wherever it appears. A value of zero or less sets the expiry
        // to 1, which is already past, so PutLocked deletes the cookie it names.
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

// Traced example: the jar "a=1; b=2" and the pairs "b=3;c=4" give the pieces [b=3, c=4]. "b=2" is
// replaced by "b=3" and "c=4;" is appended, and the result is "a=1; b=3; c=4;".
std::string MergeCookiePairs(const std::string& jarText, const std::string& pairsText, const CancelHook& stop) {
    try {
        const std::size_t cap = std::max<std::size_t>(CurrentCookieLimits().perDomain, 1);
        std::string jar = Trim(jarText);
        std::string pairs = Trim(pairsText);
        if (!jar.empty() && jar.back() != ';')
            jar += ';';
        if (!pairs.empty() && pairs.back() != ';')
            pairs += ';';
        std::vector<std::string> pieces = SplitText(pairs, ";");
        if (!pieces.empty() && pieces.back().empty())
            pieces.pop_back();
        std::erase_if(pieces, [](const std::string& piece) { return piece.find('=') == std::string::npos; });
        // Each step below costs one pass over the jar: only as many pairs as the jar may keep are merged.
        if (pieces.size() > cap)
            pieces.erase(pieces.begin(), pieces.end() - static_cast<std::ptrdiff_t>(cap));
        for (const std::string& piece : pieces) {
            if (stop && stop())
                break;
            const std::size_t equals = piece.find('=');
            const std::string name = piece.substr(0, equals);
            // A pair with an empty name matches at the start of a non-empty jar.
            const std::size_t at = name.empty() ? (jar.empty() ? std::string::npos : 0) : FindText(jar, name, 0, true);
            if (at == std::string::npos) {
                jar += piece + ";";
                continue;
            }
            const std::size_t end = jar.find(';', at + name.size());
            const std::string oldPair = jar.substr(at, end == std::string::npos ? std::string::npos : end - at);
            // Replaces every occurrence of the old pair's text, with letter case ignored, not only
            // the occurrence found at `at`.
            jar = ReplaceAllIgnoreCase(jar, oldPair, piece);
        }
        std::vector<std::string> kept;
        for (const std::string& piece : SplitText(jar, ";")) {
            if (!piece.empty() && piece.back() == '=')
                continue;
            std::string pair = Trim(piece);
            if (pair.empty())
                continue;  // keeps "; ;" from piling up at the end of the jar
            kept.push_back(std::move(pair));
        }
        std::string merged;
        // Only the last `cap` pairs are kept, so names added at the end outlive the oldest ones.
        for (std::size_t i = kept.size() > cap ? kept.size() - cap : 0; i < kept.size(); ++i)
            merged += kept[i] + "; ";
        return Trim(merged);
    } catch (...) {
        return {};
    }
}

// For example, "Cookie: a=1\r\nb=2" becomes "a=1;;b=2", which yields (a,1) and (b,2). The empty
// piece is skipped because it has no "=".
std::vector<std::pair<std::string, std::string>> ParseCookieLine(std::string_view line) {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::string text(Trim(line));
    if (ToLowerAscii(std::string_view(text).substr(0, 7)) == "cookie:")
        text.erase(0, 7);
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ';');
    const auto plain = [](std::string_view piece) {
        return std::none_of(piece.begin(), piece.end(),
                            [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == '\x7f'; });
    };
    for (const std::string& piece : SplitText(text, ";")) {
        const std::size_t equals = piece.find('=');
        if (equals == std::string::npos)
            continue;
        std::string name = Trim(std::string_view(piece).substr(0, equals));
        std::string value = Trim(std::string_view(piece).substr(equals + 1));
        if (name.empty() || !plain(name) || !plain(value))
            continue;
        pairs.emplace_back(std::move(name), std::move(value));
    }
    return pairs;
}

// A name counts as present only if its value is non-empty.
std::vector<std::string> MissingLoginCookies(const std::vector<std::pair<std::string, std::string>>& pairs) {
    const auto has = [&pairs](std::string_view name) {
        return std::any_of(pairs.begin(), pairs.end(),
                           [name](const auto& pair) { return pair.first == name && !pair.second.empty(); });
    };
    std::vector<std::string> missing;
    if (!has("cookie2"))
        missing.emplace_back("cookie2");
    if (!has("_nk_") && !has("unb") && !has("tracknick"))
        missing.emplace_back("_nk_");
    return missing;
}

// Each pair is stored under "." plus the registrable domain, so every host under it gets the pair.
// An IP address is stored as itself, and DomainCovers then matches only that exact address. The
// count covers the pairs that were handed to the store, including any that its caps later evict.
int StoreCookieLine(const std::string& address, std::string_view line) {
    try {
        const auto site = SplitPageAddress(address);
        if (!site)
            return 0;
        const std::string host = ToLowerAscii(site->host);
        const std::string domain = IsIpAddress(host) ? host : RegistrableDomain(address);
        int stored = 0;
        for (auto& [name, value] : ParseCookieLine(line)) {
            BrowserCookie cookie;
            cookie.domain = "." + domain;
            cookie.name = std::move(name);
            cookie.value = std::move(value);
            AddBrowserCookie(cookie);
            ++stored;
        }
        return stored;
    } catch (...) {
        return 0;
    }
}

}  // namespace tallowin
