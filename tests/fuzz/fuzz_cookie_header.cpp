// Set-Cookie lines from a server, through the cookie jar's public calls only.

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "web/cookie_jar.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> piece = fuzzing::Pieces(data, size, 3);
    const std::string host = piece[0].substr(0, 64);
    // Clearing the jar before and after keeps each input free of cookies left by earlier runs.
    tallowin::ClearCookieJar();
    for (const std::string& line : {piece[1], piece[2]})
        tallowin::StoreReceivedCookie(host.empty() ? "shop.market.example" : host, line);
    tallowin::CookiesFor("http://" + host + "/x");
    tallowin::CookiesFor("https://shop.market.example/");
    tallowin::RegistrableDomain(host);
    tallowin::MergeCookiePairs(piece[1], piece[2]);
    tallowin::ClearCookieJar();
    return 0;
}
