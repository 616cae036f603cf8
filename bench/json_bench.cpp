// The property tree's reader and writer against RapidJSON's DOM and
// nlohmann::json (simdjson's DOM as a reference for parsing) on the
// configuration (10 KB), the ad units (1 MiB) and object arrays (5, 20 and
// 100 MB):
//
// - Cold/<parser>/<doc>: a fresh process reads the file, then parses it once
//   and destroys the document; that parse and destruction are the time.
//   Its peak resident memory above the text is the counter "peak_MiB", the
//   minor page faults during the parse "page_faults".
// - Hot/<parser>/<doc>: parse and destroy in a loop, in this process.
// - Kept/<parser>: on a new thread, every document parsed and destroyed once;
//   "kept_MiB" is what the heap still holds for that thread afterwards.
//
// glibc's trim and mmap thresholds are fixed at their defaults for the whole
// run (mallopt turns off their adjustment), so no case gains from an earlier
// one giving memory back or from the threshold another one raised.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
#include <simdjson.h>
#include <string>
#include <thread>
#include <vector>

#include <velmora/serialization/json_parser.h>
#include <velmora/serialization/json_text.h>

namespace {

namespace fs = std::filesystem;
namespace Json = velmora::serialization::Json;

enum class Parser { Tree, Rapid, Nlohmann, Simdjson };
struct ParserInfo {
    Parser parser;
    const char* name;  // the row name states the peer's configuration
};
// The benchmarks keep pointers to these entries, so the table must live as long as the process.
// The names also serve as the child's argument, which ColdChild compares with this table.
constexpr ParserInfo kParsers[] = {
    {Parser::Tree, "Tree"},
    {Parser::Rapid, "RapidJSON_DOM_MemoryPoolAllocator_defaultflags"},
    {Parser::Nlohmann, "nlohmann_json_parse"},
    {Parser::Simdjson, "simdjson_dom_parser"},
};

// Bytes in use on the C heap (all arenas; operator new and RapidJSON's
// allocator both end there).
std::size_t HeapInUse() {
    // uordblks counts the blocks allocated within the arenas and hblkhd those mapped on their own.
    // Large buffers pass the mmap threshold and would be missed without the second term.
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// Reads one "Name:   value kB" line of the process status. Returns -1 when the file can't be
// opened or has no such field.
long StatusKilobytes(const char* field) {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    long kb = -1;
    // After a match of `n` characters line[n] is still inside the string, and the colon test
    // rejects fields that merely begin with the same letters.
    const std::size_t n = std::strlen(field);
    char line[256];
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0 && line[n] == ':') {
            // strtol skips the blanks after the colon and stops at the unit: "VmRSS:    5120 kB"
            // gives 5120.
            kb = std::strtol(line + n + 1, nullptr, 10);
            break;
        }
    std::fclose(f);
    return kb;
}

// One parse and destruction; false when the text was refused.
bool ParseOnce(Parser p, const std::string& text, const simdjson::padded_string* padded,
               simdjson::dom::parser* reused) {
    // Each case keeps its document in a local, so returning destroys it and the caller's clock
    // covers both steps. DoNotOptimize keeps the compiler from dropping a result nobody reads.
    switch (p) {
        case Parser::Tree: {
            // A null tree means the text was refused.
            auto tree = Json::GetPropertyTreeFromJson(text);
            benchmark::DoNotOptimize(tree.get());
            return tree != nullptr;
        }
        case Parser::Rapid: {
            // A new document for each call brings its own memory pool, so no memory is carried
            // over between parses.
            rapidjson::Document d;
            d.Parse(text.data(), text.size());
            benchmark::DoNotOptimize(&d);
            return !d.HasParseError();
        }
        case Parser::Nlohmann: {
            auto doc = nlohmann::json::parse(text);
            benchmark::DoNotOptimize(&doc);
            return !doc.is_discarded();
        }
        case Parser::Simdjson: {
            simdjson::dom::parser fresh;
            // A reused parser keeps its buffers from call to call, as in the hot loop. With null,
            // `fresh` allocates and frees them within this call, so the cold and kept cases
            // include that cost.
            simdjson::dom::parser& parser = reused ? *reused : fresh;
            simdjson::dom::element root;
            // simdjson reads a little past the end of its input. The padded copy provides that
            // room in advance, so no copy has to be made during the timed parse.
            const auto error = padded ? parser.parse(*padded).get(root) : parser.parse(text).get(root);
            benchmark::DoNotOptimize(&root);
            return !error;
        }
    }
    return false;
}

// ---- documents

struct Documents {
    // Holds every text in memory for the hot, kept and write cases, and as a file in `dir` for the
    // cold children.
    fs::path dir;
    std::map<std::string, std::string> text;
    Documents() {
        std::string pattern = (fs::temp_directory_path() / "velmora-json-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        dir = pattern;
        // The script puts config.json, adunits.json and array.json into the folder. The quotes
        // keep a path with spaces in one piece, and a failure ends the run, as no case could work
        // without them.
        const std::string cmd = "python3 " VELMORA_SHARED_DIR "/benchdata/gen_json.py '" + pattern + "' > /dev/null";
        if (std::system(cmd.c_str()) != 0) std::abort();
        for (const char* n : {"config", "adunits", "array"}) {
            std::ifstream in(dir / (std::string(n) + ".json"), std::ios::binary);
            text[n] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        // 20u << 20 is 20,971,520 bytes. The two large arrays are generated here, not by the
        // script.
        text["array20"] = ObjectArray(20u << 20);
        text["array100"] = ObjectArray(100u << 20);
        // The cold children read files, so the generated texts must be on disk too. Each temporary
        // stream is flushed and closed at the end of its statement.
        for (const char* n : {"array20", "array100"})
            std::ofstream(dir / (std::string(n) + ".json"), std::ios::binary) << text[n];
    }
    ~Documents() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Objects shaped as array.json's: {"id":n,"name":"item_xxxxxxxx","score":1.25,"ok":true}.
    static std::string ObjectArray(std::size_t size) {
        std::string out = "[";
        // A fixed seed gives the same text in each run, so figures stay comparable. It must not be
        // zero, because the shifts and XORs below would then yield zero forever.
        std::uint64_t x = 88172645463325252ull;
        // The size is tested before each object, so the text passes `size` by less than one object
        // and the closing bracket.
        for (std::size_t n = 0; out.size() < size; ++n) {
            if (n) out.push_back(',');
            out += "{\"id\":" + std::to_string(n) + ",\"name\":\"item_";
            for (int i = 0; i < 8; ++i) {
                x ^= x << 13;
                x ^= x >> 7;
                x ^= x << 17;
                // Only letters a to z come out (a remainder of 3 gives 'd'), so the names need no
                // escaping.
                out.push_back(static_cast<char>('a' + x % 26));
            }
            out += "\",\"score\":1.25,\"ok\":true}";
        }
        out.push_back(']');
        return out;
    }
};

// Built once on first use. main calls it before any benchmark, so generation never falls into a
// measurement.
Documents& Docs() {
    static Documents d;
    return d;
}
// at() throws for an unknown name instead of adding an empty document.
const std::string& Document(const std::string& name) { return Docs().text.at(name); }

void SetBytes(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// ---- cold: one parse in a fresh process

std::string g_self;  // this executable

// The child: reads FILE, resets its peak resident size, parses and destroys
// the document once and prints "<nanoseconds> <peak kB above the start>
// <minor page faults>".
int ColdChild(const char* parserName, const char* file) {
    // Exit codes: 2 for an unknown parser name, 3 when the peak can't be reset, 4 when the text is
    // refused. RunChild treats anything but 0 as a failure.
    const ParserInfo* info = nullptr;
    for (const auto& p : kParsers)
        if (std::strcmp(p.name, parserName) == 0) info = &p;
    if (!info) return 2;
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    simdjson::padded_string padded;
    // Copied before the first memory reading, so the padded text belongs to the starting level,
    // not to the parser's peak.
    if (info->parser == Parser::Simdjson) padded = simdjson::padded_string(text);
    // "5" resets VmHWM to the current resident size.
    if (int fd = ::open("/proc/self/clear_refs", O_WRONLY); fd >= 0) {
        if (::write(fd, "5", 1) != 1) return 3;
        ::close(fd);
    }
    // Read after the text is loaded and the peak is reset, so the difference below leaves the text
    // out.
    const long before = StatusKilobytes("VmRSS");
    struct rusage usageBefore {
    }, usageAfter{};
    ::getrusage(RUSAGE_SELF, &usageBefore);
    const auto start = std::chrono::steady_clock::now();
    // No parser is passed for reuse, so simdjson's buffers count towards time and memory here.
    const bool ok = ParseOnce(info->parser, text, info->parser == Parser::Simdjson ? &padded : nullptr, nullptr);
    const auto end = std::chrono::steady_clock::now();
    ::getrusage(RUSAGE_SELF, &usageAfter);
    // The document is already destroyed, but VmHWM still holds the highest level reached while it
    // was alive.
    const long peak = StatusKilobytes("VmHWM");
    if (!ok) return 4;
    // RunChild scans exactly this format, so the two must change together.
    std::printf("%lld %ld %ld\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count()),
                peak - before, usageAfter.ru_minflt - usageBefore.ru_minflt);
    return 0;
}

// The three results are written only on success; on false they keep the caller's values.
bool RunChild(const char* parserName, const fs::path& file, double& seconds, double& peakMiB, double& faults) {
    int pipefd[2];
    if (::pipe(pipefd) != 0) return false;
    // A plain fork would inherit this process's heap with all the documents in it. The exec that
    // follows replaces it, so the child parses with a new heap.
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    // Standard output becomes the pipe, which carries the child's printf back. If the exec fails,
    // the child leaves with 127 and the parent reports a failure.
    if (pid == 0) {
        ::dup2(pipefd[1], 1);
        ::close(pipefd[0]);
        ::close(pipefd[1]);
        const std::string f = file.string();
        ::execl(g_self.c_str(), g_self.c_str(), "--cold", parserName, f.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipefd[1]);
    // The parent has closed its write end, so read returns 0 once the child exits; with that end
    // open the loop would never finish.
    std::string out;
    char buf[256];
    for (ssize_t n; (n = ::read(pipefd[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    ::close(pipefd[0]);
    // The pipe is drained before waiting, so the child can't get stuck on a full pipe.
    int status = 0;
    ::waitpid(pid, &status, 0);
    long long ns = 0;
    long kb = 0, minor = 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(out.c_str(), "%lld %ld %ld", &ns, &kb, &minor) != 3)
        return false;
    // The line "1520000 640 150" becomes 0.00152 s, 0.625 MiB and 150 faults.
    seconds = static_cast<double>(ns) * 1e-9;
    peakMiB = static_cast<double>(kb) / 1024;
    faults = static_cast<double>(minor);
    return true;
}

// Starts one child for each iteration and reports the time the child measured, so process start
// and file reading stay out of it.
void Cold(benchmark::State& state, const ParserInfo* p, const char* doc) {
    const fs::path file = Docs().dir / (std::string(doc) + ".json");
    double peakSum = 0, faultSum = 0;
    for (auto _ : state) {
        double seconds = 0, peak = 0, faults = 0;
        if (!RunChild(p->name, file, seconds, peak, faults)) {
            state.SkipWithError("the child parse failed");
            return;
        }
        state.SetIterationTime(seconds);
        peakSum += peak;
        faultSum += faults;
    }
    // Both counters are means over the children.
    state.counters["peak_MiB"] = peakSum / static_cast<double>(state.iterations());
    state.counters["page_faults"] = faultSum / static_cast<double>(state.iterations());
    SetBytes(state, Document(doc).size());
}

// ---- hot: parse and destroy in a loop

void Hot(benchmark::State& state, const ParserInfo* p, const char* doc) {
    const std::string& text = Document(doc);
    // Made outside the loop, so copying the text is not timed. The parser below also outlives the
    // iterations, so after the first one simdjson works in buffers it already has.
    const simdjson::padded_string padded(text);
    simdjson::dom::parser parser;
    for (auto _ : state)
        if (!ParseOnce(p->parser, text, &padded, &parser)) state.SkipWithError("parse failed");
    SetBytes(state, text.size());
}

// ---- kept: what the heap holds for a thread after its documents are gone

void Kept(benchmark::State& state, const ParserInfo* p) {
    double kept = 0;
    for (auto _ : state) {
        std::thread([&] {
            // Both readings are taken on the new thread, around its own work. The padded copies
            // are gone before the second one, as each ends with its round of the loop.
            const std::size_t before = HeapInUse();
            for (const char* doc : {"config", "adunits", "array", "array20"}) {
                const std::string& text = Document(doc);
                const simdjson::padded_string padded(text);
                ParseOnce(p->parser, text, &padded, nullptr);
            }
            const std::size_t after = HeapInUse();
            // The sizes are unsigned, so the comparison stops a shrunken heap from wrapping to a
            // huge number; it reports 0 instead. A growth of 3,145,728 bytes gives 3.0.
            kept = after > before ? static_cast<double>(after - before) / (1 << 20) : 0.0;
        }).join();
    }
    state.counters["kept_MiB"] = kept;
}

// ---- writing

void TreeWrite(benchmark::State& state, const char* name) {
    const std::string& text = Document(name);
    // Parsed once before the loop, so only writing is timed.
    auto tree = Json::GetPropertyTreeFromJson(text);
    for (auto _ : state) benchmark::DoNotOptimize(Json::GetJsonFromPropertyTree(*tree));
    // Throughput is based on the input text, not on the output, so all three writers are divided
    // by the same size even if their output differs in length.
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
        // A new buffer for each iteration makes its growth part of the time, as it is for the
        // strings the other two writers return.
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        d.Accept(writer);
        benchmark::DoNotOptimize(buffer.GetString());
    }
    SetBytes(state, text.size());
}

// ---- memory of one 10 MB array of numbers

// About 10 MB of numbers: integers and decimals of a few digits, as
// generated measurements and scores look.
const std::string& NumberArray() {
    // Generated once on first use, from a fixed seed, so each parser gets the same text.
    static const std::string text = [] {
        std::string out = "[";
        std::uint64_t x = 88172645463325252ull;
        while (out.size() < 10u << 20) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            // A size above 1 means that a number already follows the bracket.
            if (out.size() > 1) out.push_back(',');
            // The lowest bit picks the kind. Parts of 12 and 7 give "12.7", since the fraction is
            // not padded with zeros.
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

// The bytes the parsed document holds while alive (C heap).
template <class Parse>
void MemoryOf(benchmark::State& state, Parse parse) {
    // Fetched before the first heap reading, so generating the text is not counted as part of the
    // document.
    const std::string& text = NumberArray();
    std::size_t retained = 0;
    for (auto _ : state) {
        const std::size_t inUse = HeapInUse();
        auto doc = parse(text);
        // Read while `doc` is alive, so it includes any spare capacity the parser left allocated,
        // but nothing it freed on the way.
        retained = HeapInUse() - inUse;
        benchmark::DoNotOptimize(doc);
    }
    state.counters["retained_MB"] = static_cast<double>(retained) / (1 << 20);
    state.counters["text_MB"] = static_cast<double>(text.size()) / (1 << 20);
}

// The benchmarks run after this function has returned. They may keep d.name, a string literal, and
// &p, an entry of the global table, but no pointer to the local `docs`.
void Register() {
    struct Doc {
        const char* name;
        int coldIterations;
        benchmark::TimeUnit unit;
    };
    // The larger the document, the fewer cold iterations, as each one starts a process that has to
    // read the file again.
    const Doc docs[] = {{"config", 20, benchmark::kMicrosecond},
                        {"adunits", 10, benchmark::kMillisecond},
                        {"array", 5, benchmark::kMillisecond},
                        {"array20", 3, benchmark::kMillisecond},
                        {"array100", 1, benchmark::kMillisecond}};
    for (const auto& d : docs)
        for (const auto& p : kParsers)
            benchmark::RegisterBenchmark(("Cold/" + std::string(p.name) + "/" + d.name).c_str(), Cold, &p, d.name)
                ->UseManualTime()
                ->Iterations(d.coldIterations)
                ->Unit(d.unit);
    for (const auto& d : docs) {
        // The 100 MB text is parsed only in the cold cases.
        if (std::strcmp(d.name, "array100") == 0) continue;
        for (const auto& p : kParsers)
            benchmark::RegisterBenchmark(("Hot/" + std::string(p.name) + "/" + d.name).c_str(), Hot, &p, d.name)
                ->Unit(d.unit);
    }
    // One iteration is enough: the function reports the heap growth of its last thread, not a mean
    // time.
    for (const auto& p : kParsers)
        benchmark::RegisterBenchmark(("Kept/" + std::string(p.name)).c_str(), Kept, &p)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    for (const auto& d : docs) {
        // Writing is measured on the script's three documents only.
        if (std::strcmp(d.name, "array20") == 0 || std::strcmp(d.name, "array100") == 0) continue;
        benchmark::RegisterBenchmark(("Write/Tree/" + std::string(d.name)).c_str(), TreeWrite, d.name)->Unit(d.unit);
        benchmark::RegisterBenchmark(("Write/RapidJSON_Writer_StringBuffer/" + std::string(d.name)).c_str(), RapidWrite,
                                     d.name)
            ->Unit(d.unit);
        benchmark::RegisterBenchmark(("Write/nlohmann_json_dump/" + std::string(d.name)).c_str(), NlohmannWrite, d.name)
            ->Unit(d.unit);
    }
    // MemoryOf accepts any callable that returns an owner of the document, and that owner keeps it
    // alive during the second heap reading.
    benchmark::RegisterBenchmark(
        "Memory/Tree/numbers",
        [](benchmark::State& s) { MemoryOf(s, [](const std::string& t) { return Json::GetPropertyTreeFromJson(t); }); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Memory/nlohmann_json_parse/numbers",
                                 [](benchmark::State& s) {
                                     // On the heap the root object itself is counted too, as it is
                                     // for the other two parsers.
                                     MemoryOf(s, [](const std::string& t) {
                                         return std::make_unique<nlohmann::json>(nlohmann::json::parse(t));
                                     });
                                 })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Memory/RapidJSON_DOM_MemoryPoolAllocator_defaultflags/numbers",
                                 [](benchmark::State& s) {
                                     MemoryOf(s, [](const std::string& t) {
                                         auto d = std::make_unique<rapidjson::Document>();
                                         d->Parse(t.data(), t.size());
                                         return d;
                                     });
                                 })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    // Comes first, so a child neither generates documents nor hands "--cold" to the benchmark
    // library, which doesn't know it.
    if (argc == 4 && std::strcmp(argv[1], "--cold") == 0) return ColdChild(argv[2], argv[3]);
    // Fixed at glibc's starting values: no dynamic adjustment for any case.
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    std::error_code ec;
    // The link gives the full path, so the children start even if argv[0] is relative or was found
    // through PATH.
    g_self = fs::read_symlink("/proc/self/exe", ec).string();
    if (ec) return 1;
    // Generates the documents up front, outside any timing.
    Docs();
    // Must come before RunSpecifiedBenchmarks, which runs only what is registered by then.
    Register();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
