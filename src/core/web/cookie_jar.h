#pragma once
// The one cookie store of the process: every page request and the login window share it. It is our own,
// guarded by a lock: each transfer's curl handle gets a copy of it and hands back what changed, because
// curl does not support sharing its cookie engine between concurrent threads. It keeps at most
// CurrentCookieLimits() cookies per registrable domain and in all; past a cap the oldest go first.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/http.h"

namespace tallowin {

struct BrowserCookie {
    std::string domain;  // ".taobao.com" for a domain cookie, "item.taobao.com" for a host-only one
    std::string path = "/";
    std::string name;
    std::string value;
    bool secure = false;
    bool httpOnly = false;
    std::int64_t expires = 0;  // Unix seconds; 0 for a session cookie
};

// A cookie the login window received; later requests to its domain carry it.
void AddBrowserCookie(const BrowserCookie& cookie);
// name=value pairs joined by "; " that a request to `address` would send; "" when none.
std::string CookiesFor(const std::string& address);
// Stores one cookie for a site ("http://" + host), as a session cookie without attributes.
void SetCookieFor(const std::string& siteAddress, const std::string& name, const std::string& value);
// Forgets every cookie (tests).
void ClearCookieJar();

// Stores a cookie a server at `host` sent: `nameAndData` is "name=value" followed by its attributes, as
// after "Set-Cookie: ". A Domain attribute that does not cover the host is ignored.
void StoreReceivedCookie(const std::string& host, const std::string& nameAndData);

// The host of an address reduced to its last two labels ("shop1.taobao.com" -> "taobao.com"; an IP
// address keeps its last two numbers): the key of the cookie jar that XmlHttpVisitEx carries across calls.
std::string RegistrableDomain(const std::string& address);
// Merges name=value pairs into a jar text: a pair whose name is already in the jar replaces the old pair,
// a new name is added at the end, pairs with an empty value are dropped. The result is "a=1; b=2;". Like
// the store it keeps at most CurrentCookieLimits().perDomain pairs, the newest; only that many of the new
// pairs (the last ones) are merged. When `stop` asks for it, the merge ends early with the pairs merged so far.
std::string MergeCookiePairs(const std::string& jar, const std::string& pairs, const CancelHook& stop = {});

// For the request layer. Every cookie of the store that has not expired, oldest first.
std::vector<BrowserCookie> JarCookies();
// A cookie as a line of curl's cookie-file format (what CURLOPT_COOKIELIST takes and CURLINFO_COOKIELIST
// gives), and back.
std::string CookieFileLine(const BrowserCookie& cookie);
std::optional<BrowserCookie> ParseCookieFileLine(std::string_view line);
// Hands what a transfer did to its copy of the store back to the store: `sent` is the copy it started with,
// `held` what its cookie engine held at the end. Cookies it added or changed are stored, cookies it dropped
// (deleted or expired by a server) are removed; cookies it did not touch keep whatever other threads did.
void KeepTransferCookies(const std::vector<BrowserCookie>& sent, const std::vector<BrowserCookie>& held);

}  // namespace tallowin
