// Parse and compact-write the three benchmark documents with the property
// tree, nlohmann::json and RapidJSON's DOM.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <string>

#include "serialization/json_parser.h"
#include "serialization/json_text.h"

namespace {

namespace fs = std::filesystem;
namespace Json = velmora::serialization::Json;

// Generates the documents once into a temporary folder.
const std::string& Document(const std::string& name) {
    static std::map<std::string, std::string> docs = [] {
        std::string pattern = (fs::temp_directory_path() / "velmora-json-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        const std::string cmd = "python3 " VELMORA_SHARED_DIR "/benchdata/gen_json.py '" + pattern + "' > /dev/null";
        if (std::system(cmd.c_str()) != 0) std::abort();
        std::map<std::string, std::string> out;
        for (const char* n : {"config.json", "adunits.json", "array.json"}) {
            std::ifstream in(fs::path(pattern) / n, std::ios::binary);
            out[n] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        std::error_code ec;
        fs::remove_all(pattern, ec);
        return out;
    }();
    return docs.at(name);
}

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
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
    SetBytes(state, text.size());
}
void RapidParse(benchmark::State& state, const char* name) {
    const std::string& text = Document(name);
    for (auto _ : state) {
        rapidjson::Document d;
        d.Parse(text.data(), text.size());
        benchmark::DoNotOptimize(d.HasParseError());
    }
    SetBytes(state, text.size());
}

void TreeWrite(benchmark::State& state, const char* name) {
    const std::string& text = Document(name);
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
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        d.Accept(writer);
        benchmark::DoNotOptimize(buffer.GetString());
    }
    SetBytes(state, text.size());
}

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
