#pragma once
// The build's stamp, read once from the node "BuildInfo" of the loaded
// configuration and kept for the run. Main thread.
#include <memory>
#include <string>

#include <velmora/remote/build_info_config_node.h>

namespace velmora::remote {

class BuildInfo {
public:
    static std::shared_ptr<BuildInfoConfigNode> ConfigNode();
    static std::string BuildVersion() { return ConfigNode()->version; }
    static std::int32_t BuildNumber() { return ConfigNode()->build; }
    static BuildTimestamp BuildDateTime();
    static std::string InfoString() { return ConfigNode()->infoString; }
};

}  // namespace velmora::remote
