#pragma once
// The node types known to this build, by node key: which type claims a
// top-level key of the configuration document. Each layer registers its node
// types explicitly (registering a key again replaces the entry). Thread-safe.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include <velmora/config/config.h>
#include <velmora/config/config_node.h>

namespace velmora::config {

struct ConfigNodeType {
    std::string key;
    std::string typeName;
    std::type_index type = typeid(void);
    const serialization::JsonTypeDescription* description = nullptr;
    // The node for `key` from the configuration (defaults when it is absent).
    std::function<std::shared_ptr<void>(Config& config)> get;
};

class ConfigNodeCatalogue {
public:
    template <class T>
    static void Register(std::string key) {
        ConfigNodeType t;
        t.key = key;
        t.type = std::type_index(typeid(T));
        t.description = &serialization::DescriptionOf<T>();
        t.typeName = t.description->RegisteredName();
        t.get = [key](Config& config) -> std::shared_ptr<void> { return config.GetDeserializedPropertyTree<T>(key); };
        Add(std::move(t));
    }
    // The key of T: its Key() for a ConfigNode, its registered type name for
    // a JsonConfigNode.
    template <class T>
    static void Register() {
        if constexpr (std::is_base_of_v<JsonConfigNode, T>)
            Register<T>(JsonConfigNode::GetConfigKey<T>());
        else
            Register<T>(T().Key());
    }

    static std::shared_ptr<const ConfigNodeType> FindByKey(std::string_view key);
    static std::vector<std::shared_ptr<const ConfigNodeType>> All();

private:
    static void Add(ConfigNodeType type);
};

}  // namespace velmora::config
