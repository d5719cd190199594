#pragma once
// The one cookie store of the process: every page request and the login window share it.

#include <cstdint>
#include <string>
#include <vector>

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
// a new name is added at the end, pairs with an empty value are dropped. The result is "a=1; b=2;".
std::string MergeCookiePairs(const std::string& jar, const std::string& pairs);

}  // namespace tallowin
