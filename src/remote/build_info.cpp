#include <velmora/remote/build_info.h>
#include <velmora/remote/build_info_testing.h>

#include <velmora/config/config_tools.h>

namespace velmora::remote {

namespace {
struct Kept {
    std::shared_ptr<BuildInfoConfigNode> node;
    BuildTimestamp dateTime = MinBuildDateTime();
};
Kept& State() {
    static Kept kept;
    return kept;
}
}  // namespace

std::shared_ptr<BuildInfoConfigNode> BuildInfo::ConfigNode() {
    auto& kept = State();
    if (!kept.node) {
        auto config = config::ConfigTools::LoadConfig();
        kept.node = config ? config->GetDeserializedPropertyTree<BuildInfoConfigNode>(BuildInfoConfigNode::NodeKey)
                           : std::make_shared<BuildInfoConfigNode>();
        // Parsed once here, so a later change to the node's dateTimeText does not show in
        // BuildDateTime.
        kept.dateTime = kept.node->DateTime();
    }
    return kept.node;
}

BuildTimestamp BuildInfo::BuildDateTime() {
    // Called for its effect: it fills the kept date, which is 0001-01-01 until then.
    ConfigNode();
    return State().dateTime;
}

void ResetBuildInfoForTests() { State() = Kept{}; }

}  // namespace velmora::remote
