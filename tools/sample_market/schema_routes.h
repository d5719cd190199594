#pragma once
// The category services of the sample market: the API tools page, the maker's category-data ZIP, the mirror
// (gzip, GBK) and the notice. Schemas are generated from the item model.
//
// A category number of the form "9" A M G followed by digits picks error answers, so that tests reach each path
// of the schema loading without shared state: A (API tools page) 0 schema, 1 too short, 2 isv refusal,
// 3 gateway failure, 4 login page, 5 browser-upgrade page, 6 empty; M (category-data ZIP) 0 good, 1 corrupt,
// 2 without the entry, 3 empty, 4 cut in half; G (mirror) 0 good, 1 cut gzip stream, 2 empty.
// Each service also passes its answer through MarketState::Delay with the key "schema:" + cid.

#include <cstddef>
#include <string>

#include "market.h"

namespace market {

// The schema of a category as the API tools page gives it (UTF-8), padded with made-up properties to at least
// `atLeastBytes`.
std::string MarketCategorySchema(const std::string& cid, std::size_t atLeastBytes = 0);

// An archive holding one entry, made with minizip.
std::string ZipArchiveBytes(const std::string& entryName, const std::string& content);
std::string GzipBytes(const std::string& data);

}  // namespace market
