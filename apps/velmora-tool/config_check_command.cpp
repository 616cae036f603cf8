// config-check FILE: reads a configuration document, names the node type that
// claims each top-level key, and warns about keys no node type claims,
// members that name no field and values that do not convert.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include <velmora/assets/assets_catalogue.h>
#include "commands.h"
#include "input.h"
#include <velmora/config/config.h>
#include <velmora/config/config_node_catalogue.h>
#include <velmora/crosspromo/cross_promo_config_node.h>
#include <velmora/crosspromo/fenn_config_node.h>
#include <velmora/logging_config/configurator_catalogue.h>
#include <velmora/platform/engine_headless/headless_engine.h>
#include <velmora/privacy/privacy_catalogue.h>
#include <velmora/registry/core_startup.h>
#include <velmora/remote/application_metadata_catalogue.h>
#include <velmora/remote/remote_catalogue.h>
#include <velmora/serialization/json_parser.h>
#include <velmora/serialization/json_text.h>

namespace velmora::tool {

namespace {

namespace fs = std::filesystem;
using config::ConfigNodeCatalogue;

// Every node type of this build.
void RegisterNodeTypes() {
    // Must run before Run looks up the first key: a type missing from this list has its key
    // reported as unclaimed, even if the document is right. A new config node type needs its
    // registration added here.
    registry::RegisterCoreConfigNodes();
    logging_config::RegisterLoggerConfigurator();
    assets::RegisterAssetsConfigNodes();
    privacy::RegisterPrivacyConfigNodes();
    remote::RegisterRemoteConfigNodes();
    remote::RegisterApplicationMetadataConfigNodes();
    ConfigNodeCatalogue::Register<crosspromo::CrossPromoConfigNode>();
    ConfigNodeCatalogue::Register<crosspromo::FennConfigNode>();
}

// A headless engine on a scratch folder, so the reader's messages can be
// collected from its console.
class ScratchEngine {
public:
    // The process ID in the folder name keeps two checks running at the same time out of each
    // other's files.
    ScratchEngine() : dir_(fs::temp_directory_path() / ("velmora-config-check-" + std::to_string(::getpid()))) {
        platform::engine_headless::EngineOptions o;
        o.resourceRoot = dir_ / "resources";
        o.dataDirectory = dir_ / "device";
        engine_ = std::make_unique<platform::engine_headless::HeadlessEngine>(std::move(o));
        // The handler captures `this`, so the object has to stay at its address while the engine
        // lives. Plain Log messages are dropped; each other log type is kept as a possible
        // warning.
        engine_->GetConsole().LogMessageReceived += [this](const std::string& message, const std::string&,
                                                           platform::engine::LogType type) {
            if (type != platform::engine::LogType::Log) lines_.push_back(message);
        };
    }
    ~ScratchEngine() {
        // The engine goes first, while its folder and `lines_` still exist: members are destroyed
        // in reverse order, so without this reset `lines_` would die before the engine whose
        // handler writes to it. The error_code overload keeps a failed removal from throwing out
        // of the destructor.
        engine_.reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Hands over the messages and leaves the list empty, so each call returns only what was logged
    // since the one before. Run relies on this to tie messages to the step that caused them.
    std::vector<std::string> TakeLines() { return std::exchange(lines_, {}); }

private:
    fs::path dir_;
    std::unique_ptr<platform::engine_headless::HeadlessEngine> engine_;
    std::vector<std::string> lines_;
};

// Warnings go to `out` as part of the result and do not change the exit code; kFailure is kept for
// input that cannot be read or holds no object.
int Run(const CommandContext& context) {
    InputOptions options;
    const std::vector<std::string_view> args = TakeInputOptions(context.args, options);
    std::string file;
    for (std::string_view a : args) {
        // Refuses a second FILE, an empty one and whatever starts with '-', so "-" for standard
        // input is not accepted by this command.
        if (!file.empty() || a.empty() || a[0] == '-') throw UsageError("unexpected argument '" + std::string(a) + "'");
        file = std::string(a);
    }
    if (file.empty()) throw UsageError("a FILE is needed");
    std::string text;
    if (!ReadInput("config-check", file, options, context.err, text)) return kFailure;

    // Has to exist before the first parse, or the reader's messages would not be collected.
    ScratchEngine engine;
    std::shared_ptr<serialization::PropertyTree> tree;
    try {
        tree = serialization::Json::GetPropertyTreeFromJson(text);
    } catch (const std::exception& e) {
        context.err << "velmora-tool config-check: " << e.what() << "\n";
        return kFailure;
    }
    // A sequential layout is refused along with a null tree, because the check below goes by
    // top-level keys.
    if (!tree || tree->HasSequentialLayout()) {
        context.err << "velmora-tool config-check: " << file << " holds no JSON object\n";
        return kFailure;
    }
    // What the SDK reads past without a word of its own, as json-format
    // refuses it: the reader's reports (a duplicate key: the last value
    // counts) and text after the document (ignored).
    std::vector<std::string> readerLines = engine.TakeLines();
    // The text is parsed a second time only to learn where the document ends, which the first call
    // does not return. If this parse throws, `end` is set to the text's size and no trailing text
    // is reported.
    std::size_t end = 0;
    try {
        serialization::JsonParser::ParseJsonToPropertyTree(text, 0, end);
    } catch (const std::exception&) {
        end = text.size();
    }
    // Drops what the second parse logged; the first parse's messages are already in `readerLines`
    // and would otherwise show up twice.
    engine.TakeLines();
    // `end` is taken as the index of the document's last character, hence the + 1. For `{} x` it
    // is 1, the search starts at 2 and finds byte 3. An `end` at or past the size starts the
    // search at the size, which finds nothing.
    const std::size_t after = text.find_first_not_of(" \t\r\n", end < text.size() ? end + 1 : text.size());
    RegisterNodeTypes();
    auto config = std::make_shared<config::Config>(tree);
    // Clears messages from registration and from building the config, so that they are not blamed
    // on the first key.
    engine.TakeLines();
    int warnings = 0;
    auto warn = [&](const std::string& message) {
        context.out << "warning: " << message << "\n";
        ++warnings;
    };
    for (const auto& line : readerLines) warn("the reader: " + line);
    if (after != std::string::npos)
        warn("text after the end of the JSON document (byte " + std::to_string(after) +
             ") is ignored by the SDK and refused by json-format");
    for (const auto& e : config->PropertyTrees()) {
        const std::string key(e.key);
        const auto type = ConfigNodeCatalogue::FindByKey(e.key);
        if (!type) {
            context.out << e.key << ": (unclaimed)\n";
            warn("no registered node type claims the key '" + key + "'");
            continue;
        }
        context.out << e.key << ": " << type->typeName << "\n";
        // Nested trees and plain values sit in separate lists, so the member check runs once over
        // each.
        for (const auto& member : e.tree->PropertyTrees())
            if (!type->description->FieldForKey(member.key))
                warn(key + ": '" + std::string(member.key) + "' names no field of " + type->typeName);
        for (const auto& member : e.tree->Properties())
            if (!type->description->FieldForKey(member.key))
                warn(key + ": '" + std::string(member.key) + "' names no field of " + type->typeName);
        // The node itself is not used: it is read for the messages this logs, such as a value that
        // does not convert. Taking them right away puts them under this key.
        const auto node = type->get(*config);
        for (const auto& line : engine.TakeLines()) warn(key + ": " + line);
    }
    for (const auto& e : config->Properties()) {
        context.out << e.key << ": (unclaimed)\n";
        warn("'" + std::string(e.key) + "' is a plain value, not a node");
    }
    // The node count covers unclaimed trees but not top-level plain values: `{"x":1}` gives one
    // warning and ends with "0 nodes, 1 warnings".
    context.out << config->PropertyTrees().size() << " nodes, " << warnings << " warnings\n";
    return kSuccess;
}

}  // namespace

extern const Command kConfigCheckCommand{
    "config-check",
    "list the node types a configuration document uses and warn about what they cannot read",
    "config-check [--max-bytes N] FILE",
    Run,
};

}  // namespace velmora::tool
