#ifndef _WIN32

#include "web/cookie_jar.h"

namespace tallowin {

// No system store holds the program's cookies here: the window's browser profile hands each cookie over as it
// arrives.
std::string SystemCookieLine(const std::string&) {
    return {};
}

}  // namespace tallowin

#endif
