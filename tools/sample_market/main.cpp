// sample-market: serves the stand-in services on 127.0.0.1 until it is stopped (SIGINT/SIGTERM).
//   sample-market [--port N] [--latency MS] [--connection-delay MS] [--home DIR] [--faults PERCENT] [--seed N]
//                 [--stall SECONDS]
// With --home it writes DIR/options/endpoints.ini pointing at itself. --connection-delay holds every new
// connection's first answer back (a handshake's cost). With --faults it injects time-outs, resets,
// truncated, garbage, not-found, oversized and mis-encoded answers on that share of the item-data requests,
// chosen by item number at the seed; a time-out holds its answer back for --stall seconds (30 unless given).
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
        } else {
            std::cerr << "usage: sample-market [--port N] [--latency MS] [--connection-delay MS] [--home DIR] "
                         "[--faults PERCENT] [--seed N] [--stall SECONDS]\n";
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
