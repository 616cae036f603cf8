// Composite formatting of numbers against {fmt} and snprintf in the same run:
// "{0}" (an integer and a double), "{0:F2}" and "{0,-10:N2}" on doubles.
// Each call appends to a reused string, so the figures are the formatting
// itself, not the allocation of the result.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <array>
#include <cstdio>
#include <string>

#include <velmora/support/format.h>

namespace {

// Magnitudes from small fractions to large values, cycled so that no single
// digit pattern is measured.
constexpr std::array<double, 8> kDoubles = {3.14159, 1234.5678, 0.000123, 98765.4321,
                                            -42.125, 1.0 / 3.0, 7.0,      123456789.25};
constexpr std::array<int, 8> kInts = {0, 7, -42, 1234, 99999, -123456, 2147483647, 65536};

template <class T, std::size_t N>
void RunVelmora(benchmark::State& state, const char* format, const std::array<T, N>& values) {
    std::string out;
    out.reserve(64);
    std::size_t i = 0;
    for (auto _ : state) {
        out.clear();
        const velmora::FormatArgs<1> args(values[i++ % N]);
        velmora::FormatTo(out, format, args);
        benchmark::DoNotOptimize(out.data());
    }
}

template <class T, std::size_t N, class F>
void RunPeer(benchmark::State& state, const std::array<T, N>& values, F&& format) {
    std::string out;
    out.reserve(64);
    std::size_t i = 0;
    for (auto _ : state) {
        out.clear();
        format(out, values[i++ % N]);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_Velmora_Plain_Int(benchmark::State& s) { RunVelmora(s, "{0}", kInts); }
void BM_Velmora_Plain_Double(benchmark::State& s) { RunVelmora(s, "{0}", kDoubles); }
void BM_Velmora_F2(benchmark::State& s) { RunVelmora(s, "{0:F2}", kDoubles); }
void BM_Velmora_Width_N2(benchmark::State& s) { RunVelmora(s, "{0,-10:N2}", kDoubles); }

void BM_Fmt_Plain_Int(benchmark::State& s) {
    RunPeer(s, kInts, [](std::string& out, int v) { fmt::format_to(std::back_inserter(out), "{}", v); });
}
void BM_Fmt_Plain_Double(benchmark::State& s) {
    RunPeer(s, kDoubles, [](std::string& out, double v) { fmt::format_to(std::back_inserter(out), "{}", v); });
}
void BM_Fmt_F2(benchmark::State& s) {
    RunPeer(s, kDoubles, [](std::string& out, double v) { fmt::format_to(std::back_inserter(out), "{:.2f}", v); });
}
// {fmt} has no invariant grouping without a locale; "{:<10.2f}" is the nearest.
void BM_Fmt_Width_F2(benchmark::State& s) {
    RunPeer(s, kDoubles, [](std::string& out, double v) { fmt::format_to(std::back_inserter(out), "{:<10.2f}", v); });
}
void BM_Snprintf_F2(benchmark::State& s) {
    RunPeer(s, kDoubles, [](std::string& out, double v) {
        char buf[64];
        const int n = std::snprintf(buf, sizeof buf, "%.2f", v);
        out.append(buf, static_cast<std::size_t>(n));
    });
}

BENCHMARK(BM_Velmora_Plain_Int);
BENCHMARK(BM_Fmt_Plain_Int);
BENCHMARK(BM_Velmora_Plain_Double);
BENCHMARK(BM_Fmt_Plain_Double);
BENCHMARK(BM_Velmora_F2);
BENCHMARK(BM_Fmt_F2);
BENCHMARK(BM_Snprintf_F2);
BENCHMARK(BM_Velmora_Width_N2);
BENCHMARK(BM_Fmt_Width_F2);

}  // namespace

BENCHMARK_MAIN();
