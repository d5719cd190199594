#pragma once
// The clean-up the whole package body goes through before it is written: promotion tables and hyperlinks.
// It works on the body as the workers built it: field quotes are still "|*|" and quotes inside values are
// already doubled, which is why the link pattern looks for doubled quotes. Each value is cleaned on its own.

#include <functional>
#include <string>

#include "settings/options.h"

namespace tallowin {

enum class CleanVariant {
    EndOfRun,  // tables (when qccx), then links; "href" found in any letter case
    Stop,      // links only; "href" found with letter case significant
};

// `log` receives each message without its time stamp ("  促销表格处理完毕\r\n").
// `body` is taken over: a body with nothing to clean is handed back without a copy.
std::string CleanPackageBody(std::string body, CleanVariant variant, const OptionSnapshot& options,
                             const std::function<void(const std::string&)>& log);

}  // namespace tallowin
