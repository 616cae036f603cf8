/*
 * Builds the start-up settings by laying configuration values over a node that already holds its
 * defaults. FromConfig walks down from the root, and the two readers write to a field only when
 * its key is present, so a partial configuration changes just what it names. A missing root or
 * section returns the defaults.
 */
#include "foundation/registry/services_facade_config_node.h"

#include <algorithm>
#include <cctype>

#include "serialization/property_tree.h"

namespace velmora::foundation {

namespace {

using serialization::PropertyTree;

// The current value of out doubles as the fallback handed to GetProperty.
void ReadText(const PropertyTree& tree, const char* key, std::string& out) {
    if (tree.ContainsPropertyKey(key)) out = tree.GetProperty(key, out);
}

// Accepts true and false in any letter case with surrounding white space, so " True " sets true.
// Other text, such as "1" or "yes", leaves the default in place.
void ReadBool(const PropertyTree& tree, const char* key, bool& out) {
    if (!tree.ContainsPropertyKey(key)) return;
    std::string v = tree.GetProperty(key, "");
    // The parameter is unsigned char because std::isspace is undefined for negative char values.
    auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    v.erase(v.begin(), std::find_if(v.begin(), v.end(), notSpace));
    // base() points just past the last non-space character, so only the tail goes.
    v.erase(std::find_if(v.rbegin(), v.rend(), notSpace).base(), v.end());
    std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return std::tolower(c); });
    if (v == "true")
        out = true;
    else if (v == "false")
        out = false;
}

}  // namespace

ServicesFacadeConfigNode ServicesFacadeConfigNode::FromConfig(const PropertyTree* root) {
    ServicesFacadeConfigNode node;
    if (!root || !root->ContainsPropertyTreeKey(Key)) return node;
    const auto tree = root->GetPropertyTree(Key);
    if (!tree) return node;
    ReadBool(*tree, "initializeCoreAutomatically", node.initializeCoreAutomatically);
    ReadText(*tree, "remoteConfigHandlerTypeName", node.remoteConfigHandlerTypeName);
    ReadBool(*tree, "waitForRemoteConfig", node.waitForRemoteConfig);
    if (tree->ContainsPropertyTreeKey("servicesConfig")) {
        const auto sc = tree->GetPropertyTree("servicesConfig");
        ServicesConfig& c = node.servicesConfig;
        ReadText(*sc, "assetsServiceType", c.assetsServiceType);
        ReadText(*sc, "advertsServiceType", c.advertsServiceType);
        ReadText(*sc, "audioServiceType", c.audioServiceType);
        ReadText(*sc, "dataServiceType", c.dataServiceType);
        ReadText(*sc, "localizationServiceType", c.localizationServiceType);
        ReadText(*sc, "loggerConfiguratorServiceType", c.loggerConfiguratorServiceType);
        ReadText(*sc, "pluginsServiceType", c.pluginsServiceType);
        ReadText(*sc, "stateServiceType", c.stateServiceType);
        ReadText(*sc, "storeServiceType", c.storeServiceType);
        ReadText(*sc, "dateTimeServiceType", c.dateTimeServiceType);
    }
    if (tree->ContainsPropertyTreeKey("ignoredInitializationFailureTypes")) {
        const auto list = tree->GetPropertyTree("ignoredInitializationFailureTypes");
        // Entries without a property or with an empty value are skipped; the rest keep their
        // order, duplicates included.
        for (const auto& p : list->Properties())
            if (p.property && !p.property->Value().empty()) node.ignoredInitializationFailureTypes.push_back(p.property->Value());
    }
    return node;
}

}  // namespace velmora::foundation
