// The configuration service's channel list answer.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "settings/channel_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string answer(reinterpret_cast<const char*>(data), size);
    const tallowin::ChannelAnswer decoded = tallowin::DecodeChannelAnswer(answer);
    // Every decoded channel needs a non-empty key and secret, and no problem text may contain a
    // channel's secret.
    for (const tallowin::ItemDataChannel& channel : decoded.channels) {
        if (channel.key.empty() || channel.secret.empty())
            std::abort();
        for (const std::string& problem : decoded.problems) {
            if (problem.find(channel.secret) != std::string::npos)
                std::abort();  // a secret never reaches a log line
        }
    }
    // ok must be true exactly when at least two channels were decoded.
    if (decoded.ok != (decoded.channels.size() >= 2))
        std::abort();
    if (!decoded.channels.empty())
        tallowin::NewerVersionPublished("版本号：V3.61", decoded.channels.front().key);
    return 0;
}
