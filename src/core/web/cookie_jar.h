#pragma once
// The one cookie store of the process: every page request and the login window share it. It is our own,
// guarded by a lock: each transfer's curl handle gets a copy of it and hands back what changed, because
// curl does not support sharing its cookie engine between concurrent threads. It keeps at most
// CurrentCookieLimits() cookies per registrable domain and in all; past a cap the oldest go first.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// A Cookie request line ("a=1; b=2"), as a browser sends it: what a seller copies from a browser that logged in,
// and what the system's cookie store answers for an address. A leading "Cookie:" is dropped, line breaks separate
// pairs like ";", a piece without a name or whose name or value holds a space or control character is left out.
std::vector<std::pair<std::string, std::string>> ParseCookieLine(std::string_view line);
// The marketplace's login cookies that pairs lack: the session ("cookie2") and a cookie naming the user ("_nk_",
// "unb" or "tracknick", reported as "_nk_"). Empty when the pairs are a login's.
std::vector<std::string> MissingLoginCookies(const std::vector<std::pair<std::string, std::string>>& pairs);
// Stores the line's pairs in the jar as session cookies of the site of `address`: its registrable domain and every
// host under it (an address by number: that address only). The jar's limits apply. Returns how many it stored.
int StoreCookieLine(const std::string& address, std::string_view line);
// The system's cookie store's line for `address`, HttpOnly cookies included: on Windows WinInet's, where the
// system's web-browser control keeps a login's cookies. "" where the system keeps none for the program (Linux).
std::string SystemCookieLine(const std::string& address);

}  // namespace tallowin
