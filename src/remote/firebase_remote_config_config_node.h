#pragma once
// layer-private: only this layer's sources include it; not installed.
// Settings of remote configuration: the node "core_firebaseRemoteConfig".
// On the device only coreDiffKey is read; the rest is kept for tooling.
#include <string>

#include <velmora/config/config_node.h>

namespace velmora::remote {

enum class RemoteConfigEditorMode { Disabled = 0, UseAndroidConfiguration = 1, UseWebglConfiguration = 2 };

inline void DescribeJsonEnum(serialization::JsonEnumDescriptor<RemoteConfigEditorMode>& d) {
    // A new enumerator needs its own pair here.
    d.Value(RemoteConfigEditorMode::Disabled, "Disabled")
        .Value(RemoteConfigEditorMode::UseAndroidConfiguration, "UseAndroidConfiguration")
        .Value(RemoteConfigEditorMode::UseWebglConfiguration, "UseWebglConfiguration");
}

class FirebaseRemoteConfigConfigNode : public config::ConfigNode {
public:
    static constexpr const char* NodeKey = "core_firebaseRemoteConfig";
    static constexpr const char* DefaultNodeName = "Firebase Remote Config Config Node";
    static constexpr const char* DefaultCoreDiffKey = "CORE_CONFIG_DIFF";

    std::string Key() const override { return NodeKey; }

    RemoteConfigEditorMode remoteConfigEditorMode = RemoteConfigEditorMode::Disabled;
    std::string appId;
    std::string apiKey;
    std::string projectId;
    // The handler looks up the fetched table under this value. An empty key makes it finish
    // without fetching.
    std::string coreDiffKey = DefaultCoreDiffKey;

    static void Describe(serialization::JsonTypeDescriptor<FirebaseRemoteConfigConfigNode>& d) {
        d.Name("Velmora.Firebase.FirebaseRemoteConfigConfigNode, Firebase").Base<config::ConfigNode>();
        // The quoted names are given apart from the members, so renaming a member leaves the
        // described name as it was, while editing the text changes it.
        d.Field("remoteConfigEditorMode", &FirebaseRemoteConfigConfigNode::remoteConfigEditorMode);
        d.Field("appId", &FirebaseRemoteConfigConfigNode::appId);
        d.Field("apiKey", &FirebaseRemoteConfigConfigNode::apiKey);
        d.Field("projectId", &FirebaseRemoteConfigConfigNode::projectId);
        d.Field("coreDiffKey", &FirebaseRemoteConfigConfigNode::coreDiffKey);
    }
};

}  // namespace velmora::remote
