// sample-market: serves the stand-in services on 127.0.0.1 until it is stopped (SIGINT/SIGTERM).
//   sample-market [--port N] [--latency MS] [--connection-delay MS] [--home DIR] [--faults PERCENT] [--seed N]
//                 [--stall SECONDS] [--block-after N] [--block-page login|verification|denied]
//                 [--busy-every N] [--busy-status 429|503] [--changed-layout] [--flaky-pictures]
//                 [--changed SEED [--changed-percent PERCENT]]
// With --home it writes DIR/options/endpoints.ini pointing at itself. --connection-delay holds every new
// connection's first answer back (a handshake's cost). With --faults it injects time-outs, resets,
// truncated, garbage, not-found, oversized and mis-encoded answers on that share of the item-data requests,
// chosen by item number at the seed; a time-out holds its answer back for --stall seconds (30 unless given).
// --block-after N answers every item-data request after the N-th with a block page (a login page unless
// --block-page says otherwise) until the request carries the cookie that logging in at /login.htm sets.
// --busy-every N answers every N-th item-data request with 429 (or --busy-status). --changed-layout writes
// the item pages' price under another name, as after a change of the marketplace's page layout.
// --flaky-pictures answers every picture empty the first time it is asked and whole afterwards (the
// special failing pictures too), for trying "重新下载失败的图片".
// --changed SEED serves the items as they are some time after a copy: at that seed 40 % of them (or
// --changed-percent) changed price, stock or SKUs, or are gone (no page, or a page without its title).
// It prints one line "sample-market listening on HOST:PORT https HOST:PORT ca FILE" when ready.

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "market.h"

namespace {
volatile std::sig_atomic_t stopRequested = 0;
void OnSignal(int) {
    stopRequested = 1;
}
}  // namespace

int main(int argc, char** argv) {
    market::MarketOptions options;
    std::string home;
    int stallSeconds = 30;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--port" && hasValue) {
            options.port = std::atoi(argv[++i]);
        } else if (arg == "--latency" && hasValue) {
            options.latencyMs = std::atoi(argv[++i]);
        } else if (arg == "--connection-delay" && hasValue) {
            options.connectionDelayMs = std::atoi(argv[++i]);
        } else if (arg == "--home" && hasValue) {
            home = argv[++i];
        } else if (arg == "--faults" && hasValue) {
            options.faultPercent = std::atoi(argv[++i]);
        } else if (arg == "--seed" && hasValue) {
            options.faultSeed = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (arg == "--stall" && hasValue) {
            stallSeconds = std::atoi(argv[++i]);
        } else if (arg == "--block-after" && hasValue) {
            options.blockAfter = std::atoi(argv[++i]);
        } else if (arg == "--block-page" && hasValue) {
            const std::string page = argv[++i];
            options.blockPage = page == "verification" ? market::BlockPage::Verification
                                : page == "denied"     ? market::BlockPage::Denied
                                                       : market::BlockPage::Login;
        } else if (arg == "--busy-every" && hasValue) {
            options.busyEvery = std::atoi(argv[++i]);
        } else if (arg == "--busy-status" && hasValue) {
            options.busyStatus = std::atoi(argv[++i]) == 503 ? 503 : 429;
        } else if (arg == "--changed-layout") {
            options.changedLayout = true;
        } else if (arg == "--changed" && hasValue) {
            options.changedSeed = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (arg == "--changed-percent" && hasValue) {
            options.changedPercent = std::atoi(argv[++i]);
        } else if (arg == "--flaky-pictures") {
            options.flakyPictures = true;
        } else if (arg == "--keep-alive" && hasValue) {
            options.keepAliveSeconds = std::atoi(argv[++i]);
        } else {
            std::cerr << "usage: sample-market [--port N] [--latency MS] [--connection-delay MS] [--home DIR] "
                         "[--faults PERCENT] [--seed N] [--stall SECONDS] [--block-after N]\n"
                         "       [--block-page login|verification|denied] [--busy-every N] [--busy-status 429|503]\n"
                         "       [--changed-layout] [--flaky-pictures] [--changed SEED [--changed-percent PERCENT]]\n"
                         "       [--keep-alive SECONDS]\n";
            return 2;
        }
    }
    market::SampleMarket server(options);
    server.State().timeoutSeconds = stallSeconds;
    if (!server.Start()) {
        std::cerr << "sample-market: cannot start on " << options.host << "\n";
        return 1;
    }
    if (!home.empty() && !server.WriteEndpointsFile(home)) {
        std::cerr << "sample-market: cannot write " << home << "/options/endpoints.ini\n";
        return 1;
    }
    std::cout << "sample-market listening on " << server.HostPort() << " https " << server.HttpsHostPort() << " ca "
              << server.CaFile() << std::endl;
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    while (!stopRequested)
        usleep(100 * 1000);
    server.Stop();
    return 0;
}
