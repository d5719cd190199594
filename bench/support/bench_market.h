#pragma once
// What the run benchmarks share: the sample market they run against, in this process or as a process of its own
// (so that this process's processor time is the program's alone), the run pointed at it, and the process's peak
// memory and processor time.

#include <sys/types.h>

#include <memory>
#include <string>

#include "market.h"
#include "run/collection_run.h"
#include "settings/endpoints.h"

namespace bench {

struct MarketCounts {
    long requests = 0;     // requests that reached a route with a delay
    long connections = 0;  // connections the market accepted, on both ports
};

class BenchMarket {
public:
    // `ownProcess`: runs the sample-market program that stands beside this one instead of serving from here.
    BenchMarket(market::MarketOptions options, bool ownProcess);
    ~BenchMarket();
    BenchMarket(const BenchMarket&) = delete;
    BenchMarket& operator=(const BenchMarket&) = delete;

    // Starts it and trusts its test authority (TALLOWIN_CA_FILE); false with a line on standard error if it failed.
    bool Start();
    tallowin::Endpoints Endpoints() const;
    MarketCounts Counts();
    // Stops it; for a market of its own, the processor seconds its process used.
    double Stop();
    // The market in this process; null when it runs as its own process.
    market::SampleMarket* InProcess() { return inProcess_.get(); }

private:
    market::MarketOptions options_;
    bool ownProcess_;
    std::unique_ptr<market::SampleMarket> inProcess_;
    pid_t child_ = -1;
    std::string hostPort_;
    std::string httpsHostPort_;
    long countQueries_ = 0;  // each reading of the counters is one connection of its own
};

// A run of `setup` to its end: its report and wall time.
struct RunResult {
    tallowin::RunReport report;
    double seconds = 0;
};
RunResult RunToEnd(const tallowin::RunSetup& setup);

// Peak resident memory of this process so far, in MiB.
double PeakMemoryMiB();
// Processor seconds (user and system) this process has used so far.
double ProcessCpuSeconds();

}  // namespace bench
