// cache-path URL... | cache-path --config FILE ID: where the assets cache keeps
// a file, relative to the app's persistent data directory: the temporary
// resource of each URL, or each variant of a configured resource.
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

#include <velmora/assets/assets_config_node.h>
#include <velmora/assets/assets_utility.h>
#include "commands.h"
#include <velmora/serialization/json_serializer.h>
#include <velmora/serialization/json_text.h>
#include <velmora/support/errors.h>

namespace velmora::tool {

namespace {

// Works in two stages with separate handlers: reading the document into a node, then looking up
// the ID in it. The messages therefore differ: a broken document is reported with the file's name,
// a lookup refused with an ArgumentException by that exception's text alone.
int ConfiguredPaths(const std::string& file, const std::string& id, const CommandContext& context) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        context.err << "velmora-tool cache-path: cannot open " << file << "\n";
        return kFailure;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::unique_ptr<assets::AssetsConfigNode> node;
    try {
        auto document = serialization::Json::GetPropertyTreeFromJson(text);
        // A null document becomes an exception here, so the section lookup below has an object to
        // work on.
        if (!document) throw InvalidJsonFormatException("not a JSON object");
        if (auto tree = document->GetPropertyTree(assets::AssetsConfigNode::NodeKey))
            node = serialization::Json::DeserializeFromPropertyTree<assets::AssetsConfigNode>(*tree);
    } catch (const Exception& e) {
        context.err << "velmora-tool cache-path: " << file << " is not a valid configuration document: " << e.what()
                    << "\n";
        return kFailure;
    }
    // A document without the assets section still gets an empty node, so the ID goes through the
    // same lookup as in a document that has the section.
    if (!node) node = std::make_unique<assets::AssetsConfigNode>();
    try {
        assets::AssetsResource* resource = node->FindResource(id);
        // Paths are gathered first and printed after the loop, so an exception halfway through the
        // variants leaves no partial list on `out`.
        std::string lines;
        for (auto* variant : resource->GetVariants())
            lines += assets::AssetsUtility::GetVariantCachePath(*resource, *variant) + "\n";
        context.out << lines;
        return kSuccess;
    } catch (const ArgumentException& e) {
        context.err << "velmora-tool cache-path: " << e.what() << "\n";
        return kFailure;
    }
}

int Run(const CommandContext& context) {
    const auto args = context.args;
    // Only a leading --config selects this form; in a later place it is handled as a URL. The size
    // of 3 counts --config itself.
    if (!args.empty() && args[0] == "--config") {
        if (args.size() != 3) throw UsageError("--config needs a FILE and a resource ID");
        return ConfiguredPaths(std::string(args[1]), std::string(args[2]), context);
    }
    if (args.empty()) throw UsageError("cache-path needs at least one URL");
    // One refused URL ends the command with kFailure and prints none of the paths already
    // computed, so a script gets either a path for each URL, in argument order, or nothing.
    std::string lines;
    for (std::string_view url : args) {
        try {
            lines += assets::AssetsUtility::GetTemporaryBasePathForUrl(std::string(url)) + "\n";
        } catch (const ArgumentException& e) {
            context.err << "velmora-tool cache-path: " << e.what() << "\n";
            return kFailure;
        }
    }
    context.out << lines;
    return kSuccess;
}

}  // namespace

extern const Command kCachePathCommand{
    "cache-path",
    "print where the assets cache keeps the file of a URL or of each variant of a configured resource",
    "cache-path URL...\ncache-path --config FILE ID",
    Run,
};

}  // namespace velmora::tool
