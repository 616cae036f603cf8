#pragma once
// layer-private: only this layer's sources include it; not installed.
// The "diagnostics" node: whether argument and usage errors are thrown
// (the shipped default) or reported and returned from.
#include <string>

#include <velmora/config/config_node.h>

namespace velmora::registry {

class DiagnosticsConfig : public config::ConfigNode {
public:
    static constexpr const char* NodeKey = "diagnostics";
    static constexpr const char* DefaultFileName = "Diagnostics Config Node";

    std::string Key() const override { return NodeKey; }

    bool throwExceptions = true;

    static void Describe(serialization::JsonTypeDescriptor<DiagnosticsConfig>& d) {
        d.Name("Velmora.DiagnosticsConfig, Core").Base<config::ConfigNode>();
        d.Field("throwExceptions", &DiagnosticsConfig::throwExceptions);
    }
};

}  // namespace velmora::registry
