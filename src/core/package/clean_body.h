#pragma once
// The clean-up the whole package body goes through before it is written: promotion tables and hyperlinks.
// It works on the body as the workers built it: field quotes are still "|*|" and quotes inside values are
// already doubled, which is why the link pattern looks for doubled quotes. Each value is cleaned on its own.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "package/package_writer.h"
#include "settings/options.h"
#include "web/regex.h"

namespace tallowin {

enum class CleanVariant {
    EndOfRun,  // tables (when qccx), then links; "href" found in any letter case
    Stop,      // links only; "href" found with letter case significant
};

// The clean-up of one body: which steps it needs is decided on the whole body, and the steps are applied a run of
// whole records at a time while the package is written, so that no cleaned copy of the body is held beside it.
class BodyCleanup {
public:
    // `log` receives the steps' messages without time stamp ("  促销表格处理完毕\r\n") as they are decided.
    BodyCleanup(std::string_view body, CleanVariant variant, const OptionSnapshot& options,
                const std::function<void(const std::string&)>& log);

    // The cleaned body in pieces of whole records (about a mebibyte, or one record when it is larger); joined, they
    // are the body with each step applied to the whole of it in turn. `write` returns false to end the walk, which
    // then returns false.
    bool ForEachPiece(std::string_view body, const PieceWriter& write) const;

private:
    struct Step {
        PerlRegex pattern;
        std::string replacement;  // as PerlRegex::ReplaceAll takes it
    };
    std::vector<Step> steps_;
};

// The cleaned body whole, for a body small enough to hold twice.
std::string CleanPackageBody(std::string body, CleanVariant variant, const OptionSnapshot& options,
                             const std::function<void(const std::string&)>& log);

}  // namespace tallowin
