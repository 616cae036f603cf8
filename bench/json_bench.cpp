// Parse and compact-write the three benchmark documents with the property
// tree, nlohmann::json and RapidJSON's DOM.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <string>

#include "serialization/json_parser.h"
#include "serialization/json_text.h"

// Heap accounting for the memory benchmarks: bytes handed out (usable size)
// and the live total, counted by the replaced global allocation functions.
namespace heap {
// Times parsing and compact writing of generated documents with three JSON libraries, and measures
// the memory one parse of a large number array takes. The replaced operator new and delete send
// the program's ordinary C++ allocations through heap::Take and heap::Give, which update the
// totals only while counting is set. MemoryOf sets it around its loop and reports differences from
// values sampled just before the parse. Document and NumberArray build their texts on first use
// and return references, so the benchmarks fetch them before their loops. The totals are plain
// variables, so counting relies on a single allocating thread.
bool counting = false;  // on only in the memory benchmarks
std::size_t live = 0;
std::size_t peak = 0;
std::size_t count = 0;
inline void* Take(std::size_t n) {
    // malloc(0) may return null, but operator new must return a usable pointer, so a size of zero
    // asks for one byte.
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    if (!counting) return p;
    // Counts the usable size, which may exceed the request. Give subtracts the same measure, so a
    // block counted here leaves live balanced when it is freed.
    live += malloc_usable_size(p);
    ++count;
    if (live > peak) peak = live;
    return p;
}
inline void Give(void* p) noexcept {
    if (!p) return;
    // The size has to be read before free, as the block may not be touched afterwards.
    if (counting) live -= malloc_usable_size(p);
    std::free(p);
}
}  // namespace heap

// These replacements belong together: blocks come from malloc in Take, so each form of delete must
// end in free in Give.
void* operator new(std::size_t n) { return heap::Take(n); }
void* operator new[](std::size_t n) { return heap::Take(n); }
void operator delete(void* p) noexcept { heap::Give(p); }
void operator delete[](void* p) noexcept { heap::Give(p); }
void operator delete(void* p, std::size_t) noexcept { heap::Give(p); }
void operator delete[](void* p, std::size_t) noexcept { heap::Give(p); }

namespace {

namespace fs = std::filesystem;
namespace Json = velmora::serialization::Json;

// Generates the documents once into a temporary folder.
const std::string& Document(const std::string& name) {
    // The lambda runs once, on the first call, and the map then lives until exit, so the returned
    // references stay valid.
    static std::map<std::string, std::string> docs = [] {
        std::string pattern = (fs::temp_directory_path() / "velmora-json-bench-XXXXXX").string();
        // mkdtemp overwrites the XXXXXX in place, which is why pattern is a writable string and
        // holds the real folder name afterwards.
        if (!mkdtemp(pattern.data())) std::abort();
        const std::string cmd = "python3 " VELMORA_SHARED_DIR "/benchdata/gen_json.py '" + pattern + "' > /dev/null";
        // Without the generated documents there is nothing to measure, so a failing generator ends
        // the program.
        if (std::system(cmd.c_str()) != 0) std::abort();
        std::map<std::string, std::string> out;
        for (const char* n : {"config.json", "adunits.json", "array.json"}) {
            std::ifstream in(fs::path(pattern) / n, std::ios::binary);
            out[n] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        // The texts are already in memory; with the error_code overload a failed clean-up is
        // ignored instead of throwing.
        std::error_code ec;
        fs::remove_all(pattern, ec);
        return out;
    }();
    // at throws for a name outside the three loaded above rather than adding an empty document.
    return docs.at(name);
}

// The write benchmarks also pass the size of the source text, not of their output, so the rates of
// all libraries refer to the same byte count.
void SetBytes(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void TreeParse(benchmark::State& state, const char* name) {
    const std::string& text = Document(name);
    for (auto _ : state) benchmark::DoNotOptimize(Json::GetPropertyTreeFromJson(text));
    SetBytes(state, text.size());
}
void NlohmannParse(benchmark::State& state, const char* name) {
    const std::string& text = Document(name);
    // The temporary value dies at the end of the statement, so its destruction is timed along with
    // the parse.
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
    SetBytes(state, text.size());
}
void RapidParse(benchmark::State& state, const char* name) {
    const std::string& text = Document(name);
    for (auto _ : state) {
        // A new Document per pass starts with an empty pool, so its memory is obtained and
        // released inside the timing.
        rapidjson::Document d;
        d.Parse(text.data(), text.size());
        benchmark::DoNotOptimize(d.HasParseError());
    }
    SetBytes(state, text.size());
}

void TreeWrite(benchmark::State& state, const char* name) {
    const std::string& text = Document(name);
    // Parsed ahead of the loop, so only the writing is timed.
    auto tree = Json::GetPropertyTreeFromJson(text);
    for (auto _ : state) benchmark::DoNotOptimize(Json::GetJsonFromPropertyTree(*tree));
    SetBytes(state, text.size());
}
void NlohmannWrite(benchmark::State& state, const char* name) {
    const std::string& text = Document(name);
    auto doc = nlohmann::json::parse(text);
    for (auto _ : state) benchmark::DoNotOptimize(doc.dump());
    SetBytes(state, text.size());
}
void RapidWrite(benchmark::State& state, const char* name) {
    const std::string& text = Document(name);
    rapidjson::Document d;
    d.Parse(text.data(), text.size());
    for (auto _ : state) {
        // A new buffer per pass includes its growth in the time, comparable to dump(), which
        // returns a new string each time.
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        d.Accept(writer);
        benchmark::DoNotOptimize(buffer.GetString());
    }
    SetBytes(state, text.size());
}

// About 10 MB of numbers: integers and decimals of a few digits, as
// generated measurements and scores look.
const std::string& NumberArray() {
    static const std::string text = [] {
        std::string out = "[";
        // A fixed start value makes the sequence, and so the text, the same in every run. It must
        // not be zero, since the shifts and xors below would then yield only zeros.
        std::uint64_t x = 88172645463325252ull;
        while (out.size() < 10u << 20) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            // A size above 1 means that something follows the opening bracket, so the first number
            // gets no comma.
            if (out.size() > 1) out.push_back(',');
            if (x & 1)
                out += std::to_string((x >> 8) % 100000);
            else
                out += std::to_string((x >> 8) % 1000) + "." + std::to_string((x >> 20) % 1000);
        }
        out.push_back(']');
        return out;
    }();
    return text;
}

// Bytes in use on the C heap, which also sees RapidJSON's own allocator.
std::size_t HeapInUse() {
    // uordblks covers blocks inside the malloc arenas and hblkhd those mapped separately. Large
    // blocks can go either way, so both are added.
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// One parse of the number array: the bytes the document keeps while alive
// ("retained", from the C heap), and through operator new the peak during the
// parse and the allocation count (RapidJSON allocates with malloc: 0 there).
template <class Parse>
void MemoryOf(benchmark::State& state, Parse parse) {
    // Fetched before counting is switched on, so building the text does not show up in the totals.
    const std::string& text = NumberArray();
    std::size_t retained = 0, peak = 0, count = 0;
    heap::counting = true;
    for (auto _ : state) {
        const std::size_t base = heap::live;
        const std::size_t calls = heap::count;
        const std::size_t inUse = HeapInUse();
        // Lowers the mark to the current level, so the peak found afterwards belongs to this parse
        // alone.
        heap::peak = base;
        {
            auto doc = parse(text);
            // Read while doc is still alive; at the end of the inner block it is destroyed, and
            // the next pass starts without it.
            retained = HeapInUse() - inUse;
            peak = heap::peak - base;
            count = heap::count - calls;
            benchmark::DoNotOptimize(doc);
        }
    }
    // Switched off before the counters are filled, so their own allocations and later benchmarks
    // are not counted.
    heap::counting = false;
    state.counters["retained_MB"] = static_cast<double>(retained) / (1 << 20);
    state.counters["peak_MB"] = static_cast<double>(peak) / (1 << 20);
    state.counters["allocs"] = static_cast<double>(count);
    state.counters["text_MB"] = static_cast<double>(text.size()) / (1 << 20);
}
void TreeMemory(benchmark::State& state) { MemoryOf(state, [](const std::string& t) { return Json::GetPropertyTreeFromJson(t); }); }
void NlohmannMemory(benchmark::State& state) {
    MemoryOf(state, [](const std::string& t) { return std::make_unique<nlohmann::json>(nlohmann::json::parse(t)); });
}
void RapidMemory(benchmark::State& state) {
    MemoryOf(state, [](const std::string& t) {
        // The values inside come from malloc and bypass heap::Take, so retained, read from the C
        // heap, is the figure to compare with the other libraries.
        auto d = std::make_unique<rapidjson::Document>();
        d->Parse(t.data(), t.size());
        return d;
    });
}
// One iteration is enough, because MemoryOf keeps the figures of its last pass and does not
// average.
BENCHMARK(TreeMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(NlohmannMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(RapidMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// Registers one function for all three documents, under names such as TreeParse/config.
#define VELMORA_JSON_BENCH(fn)                                            \
    BENCHMARK_CAPTURE(fn, config, "config.json")->Unit(benchmark::kMicrosecond); \
    BENCHMARK_CAPTURE(fn, adunits, "adunits.json")->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(fn, array, "array.json")->Unit(benchmark::kMillisecond);

VELMORA_JSON_BENCH(TreeParse)
VELMORA_JSON_BENCH(NlohmannParse)
VELMORA_JSON_BENCH(RapidParse)
VELMORA_JSON_BENCH(TreeWrite)
VELMORA_JSON_BENCH(NlohmannWrite)
VELMORA_JSON_BENCH(RapidWrite)

}  // namespace

BENCHMARK_MAIN();
