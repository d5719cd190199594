#pragma once
// Fetching one item through an item-data channel: the item proxy ("99"), the direct address ("88") and the
// signed open-platform request (any other key ending).

#include <ctime>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "collector/item_work.h"
#include "settings/channel_list.h"

namespace tallowin {

enum class ChannelKind { ItemProxy, DirectAddress, OpenPlatform };

ChannelKind KindOf(const ItemDataChannel& channel);

// A worker's round-robin cursor: 1, 2, ..., count, 1, 2, ... starting from 0. The channel to use is
// channels[cursor - 1]. With no channels the cursor stays 0.
int AdvanceChannelCursor(int cursor, int channelCount);

// "_id=" + number + "&m=" + lower-case MD5 of the GBK bytes of number + secret.
std::string ItemProxyBody(std::string_view itemNumber, std::string_view secret);

using OpenApiParameters = std::vector<std::pair<std::string, std::string>>;

// The field list of the item request, with its repeated names and its trailing blank.
extern const char* const kOpenApiItemFields;

// 2024-03-05 09:07:01
std::string OpenApiTimestamp(const std::tm& local);

// The complete signed request address; "" when the key or the secret is empty. Entries are sorted by name,
// empty ones dropped, signed over their raw values (upper-case MD5 of the GBK bytes of secret + name value
// pairs + secret) and written percent-encoded. `local` is the clock reading that goes into "timestamp".
std::string OpenApiRequestUrl(std::string_view gateway, std::string_view appKey, std::string_view appSecret,
                              std::string_view session, std::string_view format, std::string_view signMethod,
                              std::string_view method, const OpenApiParameters& parameters, const std::tm& local);
// The same with the current local time.
std::string OpenApiRequestUrl(std::string_view gateway, std::string_view appKey, std::string_view appSecret,
                              std::string_view session, std::string_view format, std::string_view signMethod,
                              std::string_view method, const OpenApiParameters& parameters);

// Value bytes percent-encoded except A-Z a-z 0-9 - _ . ~
std::string PercentEncode(std::string_view value);

// The raw answer for one item; empty when nothing was received.
std::string FetchItemData(const std::string& itemNumber, const ItemDataChannel& channel, const Endpoints& endpoints,
                          PageRequests& requests, const CancelHook& cancel);

}  // namespace tallowin
