// Floating-point text to double: our parser (support/number_text.h) against
// the standard library's std::from_chars and the C library's strtod, on
// short decimals ("12.5", the fast path), the shortest digits of random
// doubles (17 significant at most) and 25-digit text.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <velmora/support/number_text.h>

namespace {

// Builds 1000 texts of one kind. The seed is fixed, so benchmarks given the same kind parse the
// same texts and their times can be compared.
std::vector<std::string> Texts(int kind) {
    std::mt19937_64 random(7);
    std::vector<std::string> out;
    char buf[64];
    while (out.size() < 1000) {
        if (kind == 0) {
            // The fraction is zero-padded to two digits: draws of 12 and 5 give "12.05".
            std::snprintf(buf, sizeof buf, "%d.%02d", static_cast<int>(random() % 100000),
                          static_cast<int>(random() % 100));
            out.emplace_back(buf);
            continue;
        }
        // Random bits spread the values over the whole exponent range and both signs. About 1
        // pattern in 2048 is an infinity or NaN; it is skipped without being counted, so the list
        // still reaches 1000.
        const std::uint64_t bits = random();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        if (!std::isfinite(d)) continue;
        if (kind == 1) {
            // to_chars writes no terminating NUL, so r.ptr marks the end of the text.
            auto r = std::to_chars(buf, buf + sizeof buf, d);
            out.emplace_back(buf, r.ptr);
        } else {
            // One digit before the point and 25 after it, beyond the 17 that identify a double.
            // The longest text takes 33 characters, sign and "e-308" included, so it fits buf
            // uncut and the returned length is the written one.
            out.emplace_back(buf, static_cast<std::size_t>(std::snprintf(buf, sizeof buf, "%.25e", d)));
        }
    }
    return out;
}

void BM_NumberText(benchmark::State& state) {
    const auto texts = Texts(static_cast<int>(state.range(0)));
    for (auto _ : state)
        for (const auto& t : texts) {
            double v;
            // The result and v both go through DoNotOptimize, or the compiler could drop the
            // parse.
            benchmark::DoNotOptimize(velmora::ParseNumberText(t.data(), t.data() + t.size(), v));
            benchmark::DoNotOptimize(v);
        }
    // One iteration parses the whole list, so the item rate is texts per second, not lists.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
}

// The implementation for libraries without a floating-point std::from_chars.
void BM_NumberTextWithoutFromChars(benchmark::State& state) {
    const auto texts = Texts(static_cast<int>(state.range(0)));
    for (auto _ : state)
        for (const auto& t : texts) {
            double v;
            // Called directly, so this path is timed even where the library has from_chars.
            benchmark::DoNotOptimize(
                velmora::number_text_detail::ParseWithoutFromChars(t.data(), t.data() + t.size(), v));
            benchmark::DoNotOptimize(v);
        }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
}

void BM_Strtod(benchmark::State& state) {
    const auto texts = Texts(static_cast<int>(state.range(0)));
    // strtod takes no end pointer and stops by itself, hence the NUL-terminated c_str().
    for (auto _ : state)
        for (const auto& t : texts) benchmark::DoNotOptimize(std::strtod(t.c_str(), nullptr));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
}

#if defined(__cpp_lib_to_chars) || (defined(_GLIBCXX_RELEASE) && _GLIBCXX_RELEASE >= 11)
void BM_FromChars(benchmark::State& state) {
    const auto texts = Texts(static_cast<int>(state.range(0)));
    for (auto _ : state)
        for (const auto& t : texts) {
            double v;
            benchmark::DoNotOptimize(std::from_chars(t.data(), t.data() + t.size(), v));
            benchmark::DoNotOptimize(v);
        }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
}
// Registered inside the #if, since the function exists only there.
BENCHMARK(BM_FromChars)->Arg(0)->Arg(1)->Arg(2);
#endif

}  // namespace

// The argument is the kind handed to Texts: 0 short decimals, 1 shortest digits, 2 long text.
BENCHMARK(BM_NumberText)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_NumberTextWithoutFromChars)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_Strtod)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK_MAIN();
