// The cookie jar against a hostile answer: 20,000 cookies for one domain, merged as a jar text and stored.

#include <benchmark/benchmark.h>

#include <string>

#include "web/cookie_jar.h"

namespace {

// Builds `count` pairs with distinct names, so no merge can fold two of them into one. For a count
// of 3 the text is "n0=v; n1=v; n2=v; ", trailing separator included.
std::string HostilePairs(int count) {
    std::string pairs;
    for (int i = 0; i < count; ++i)
        pairs += "n" + std::to_string(i) + "=v; ";
    return pairs;
}

// The hostile text is built once, outside the timed loop, so only the merge into a two-pair jar
// text is measured.
void BM_MergeHostilePairs(benchmark::State& state) {
    const std::string pairs = HostilePairs(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(tallowin::MergeCookiePairs("a=1; b=2", pairs));
}
BENCHMARK(BM_MergeHostilePairs)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_StoreHostileCookies(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // The jar is cleared at the start of every iteration, so each one stores all `count`
        // cookies into an empty jar rather than into the previous iteration's cookies.
        tallowin::ClearCookieJar();
        for (int i = 0; i < count; ++i)
            tallowin::AddBrowserCookie({.domain = ".hostile.example", .name = "n" + std::to_string(i), .value = "v"});
        benchmark::DoNotOptimize(tallowin::CookiesFor("http://www.hostile.example/"));
    }
    // Leaves the jar empty for whatever runs after this benchmark.
    tallowin::ClearCookieJar();
}
BENCHMARK(BM_StoreHostileCookies)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
