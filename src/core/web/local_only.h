#pragma once
// Tests and benchmarks must never reach outside this machine, not even with a name lookup. When the
// environment variable TALLOWIN_LOOPBACK_ONLY is "1" (ctest, the benchmarks and scripts/screenshots set it),
// every request is checked before its host is resolved, and a host that is not this machine is refused. The
// refusal ends the process with one line on standard error, so the test that made it fails.

#include <string>
#include <string_view>

namespace tallowin {

inline constexpr const char* kLoopbackOnlyVariable = "TALLOWIN_LOOPBACK_ONLY";

// True when the environment asks for the guard.
bool LoopbackOnly();

// A loopback address (127.0.0.0/8, ::1 with or without brackets), "localhost" or a name under ".localhost":
// curl and Chromium answer those names themselves, without asking a name server. Letter case is ignored.
bool IsLoopbackHost(std::string_view host);

// The host an address leads to, as curl reads the address (scheme-less addresses are taken as http) and looks
// it up (an international name in its ASCII form); empty when curl cannot read the address or convert the name,
// which it then refuses without a lookup too.
std::string HostOfRequestAddress(std::string_view address);

// True when a request to `address` may go out: always without the guard, else when its host is this machine.
// A refusal calls the refusal handler first (by default: one line on standard error, then abort).
bool RequestMayLeave(std::string_view address);

// The same for a redirect: `location` (a Location header's value) is read against `from`, which then becomes
// the address it leads to.
bool RedirectMayLeave(std::string& from, std::string_view location);

// For the guard's own test: what a refusal does instead of ending the process (null: the default).
using RefusalHandler = void (*)(const std::string& host);
void SetRefusalHandler(RefusalHandler handler);

}  // namespace tallowin
