#pragma once

#include <string>

namespace tallowin {

// What "添加到列表" learnt about the shop or category it was given; kept between commands.
struct CrawlState {
    std::string shopHost;  // host part of the pasted address
    int listKind = 0;  // 0 none; 1 category by scid; 2 category by catId or "category-" path; 3 a full search address
    std::string listKey;  // scid or catId for kinds 1 and 2; the search address that "&pageNum=" follows for kind 3
    int lastPage = 0;     // last page to read
    int pageCursor = 0;   // pages read so far; the next page is pageCursor + 1
};

}  // namespace tallowin
