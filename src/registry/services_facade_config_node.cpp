/*
 * Looks up the node's subtree in the configuration root and has the JSON serializer build the
 * settings object from it.
 */
#include <velmora/registry/services_facade_config_node.h>

#include <velmora/serialization/json_serializer.h>
#include <velmora/serialization/property_tree.h>

namespace velmora::registry {

// A null result at one of the steps falls through to a default-built node, so callers need no null
// check.
std::shared_ptr<ServicesFacadeConfigNode> ServicesFacadeConfigNode::FromConfig(const serialization::PropertyTree* root) {
    if (root && root->ContainsPropertyTreeKey(NodeKey))
        if (const auto tree = root->GetPropertyTree(NodeKey))
            if (auto node = serialization::Json::DeserializeFromPropertyTree<ServicesFacadeConfigNode>(*tree))
                return std::shared_ptr<ServicesFacadeConfigNode>(std::move(node));
    return std::make_shared<ServicesFacadeConfigNode>();
}

}  // namespace velmora::registry
