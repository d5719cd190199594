#pragma once
// The item-data channels the sample market hands out, shared by the configuration route (which encodes them)
// and the item routes (which check request signatures with the same secrets).

#include <string>
#include <utility>
#include <vector>

namespace market {

// key (8 characters) and secret (32 characters), in answer order: an open-platform channel, an item-proxy channel
// (key ending "99") and a direct channel (key ending "88"). Characters 4 to 6 of every key are "361".
const std::vector<std::pair<std::string, std::string>>& MarketChannels();

// The configuration answer for `channels`: comma-separated upper-case hex of key + "." + secret.
std::string EncodeChannelAnswer(const std::vector<std::pair<std::string, std::string>>& channels);

}  // namespace market
