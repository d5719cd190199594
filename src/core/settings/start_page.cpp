/*
 * Pulls the notice out of a page's first HTML comment. The closing marker is searched only after
 * the opening one, and a missing marker yields "".
 */
#include "settings/start_page.h"

namespace tallowin {

std::string StartPageNotice(std::string_view page) {
    const std::size_t open = page.find("<!--");
    if (open == std::string_view::npos)
        return {};
    const std::size_t begin = open + 4;
    const std::size_t close = page.find("-->", begin);
    if (close == std::string_view::npos)
        return {};
    return std::string(page.substr(begin, close - begin));
}

}  // namespace tallowin
