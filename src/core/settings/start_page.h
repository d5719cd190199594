#pragma once
// The maker's start page carries a notice for the log box inside its first HTML comment.

#include <string>
#include <string_view>

namespace tallowin {

// The text between the first "<!--" and the first "-->" after it; "" when either marker is missing.
// Start-up replaces the whole log box with it once the page has loaded.
std::string StartPageNotice(std::string_view page);

}  // namespace tallowin
