#pragma once
// The loaded configuration document: a PropertyTree sharing the parsed
// tree's members, plus weak caches of the node objects built from it.
//
//   auto node = config->GetDeserializedPropertyTree<ServicesFacadeConfigNode>("servicesFacade");
//
// Node objects live as long as their users hold them; the configuration keeps
// weak references only, so a node nobody holds is built again on the next
// request. A key the document lacks yields a default node, never nullptr.
// Main thread only; no locks.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>

#include <velmora/config/config_node.h>
#include <velmora/serialization/json_serializer.h>
#include <velmora/serialization/property_tree.h>

namespace velmora::config {

class Config : public serialization::PropertyTree {
public:
    // An empty document.
    Config();
    // Shares the members of `tree` (a null tree gives an empty document).
    explicit Config(const std::shared_ptr<serialization::PropertyTree>& tree);

    // The node object for `key` (paths allowed), built as T.
    template <class T>
    std::shared_ptr<T> GetDeserializedPropertyTree(std::string_view key);
    // The node of a plain node type, keyed by its registered type name; other
    // types log an error and give nullptr.
    template <class T>
    std::shared_ptr<T> GetConfigNode();
    template <class T>
    std::shared_ptr<T> GetConfigNode(std::string_view key) {
        return GetDeserializedPropertyTree<T>(key);
    }
    // The node object for a subtree of this document.
    template <class T>
    std::shared_ptr<T> DeserializePropertyTree(const std::shared_ptr<serialization::PropertyTree>& tree);

    // Merges a patch and copies it into the live node objects of the keys it
    // touches, which are then told they were updated externally.
    void Update(const serialization::PropertyTree& patch) override;

    // A weak reference to a node object, with what a live patch needs.
    struct CachedObject {
        std::weak_ptr<void> object;
        void* raw = nullptr;  // the object as its own type (valid while `object` lives)
        std::type_index type = typeid(void);
        const serialization::JsonTypeDescription* description = nullptr;
        IExternalUpdateNotification* notification = nullptr;
        std::weak_ptr<serialization::PropertyTree> tree;  // the subtree it was built from (none for defaults)
    };

    // Number of live cached objects (for diagnostics and tests).
    std::size_t LiveObjectCount() const;

private:
    template <class T>
    static CachedObject Cache(const std::shared_ptr<T>& object,
                              const std::shared_ptr<serialization::PropertyTree>& tree);
    template <class T>
    static std::shared_ptr<T> As(const CachedObject& cached);
    template <class T>
    static std::shared_ptr<T> Build(const serialization::PropertyTree& tree);

    std::shared_ptr<serialization::PropertyTree> FindSubtree(std::string_view key) const;
    static std::string TypeNameOf(std::type_index type, const serialization::JsonTypeDescription* description);
    template <class T>
    static std::string NameOf() {
        if constexpr (serialization::JsonDescribed<T>)
            return TypeNameOf(typeid(T), &serialization::DescriptionOf<T>());
        else
            return TypeNameOf(typeid(T), nullptr);
    }
    static void LogDefaulting(std::string_view key);
    static void LogIncompatible(std::string_view requested, std::string_view cached);
    static void LogNoConfigKey(std::string_view type);
    // Copies `patch` into the object; true when the object changed.
    static bool ApplyToObject(const CachedObject& cached, const serialization::PropertyTree& patch);
    // The members of `document` (a node's merged subtree) that `patch` names.
    static std::shared_ptr<serialization::PropertyTree> MergedFields(const serialization::PropertyTree& document,
                                                                     const serialization::PropertyTree& patch);

    // By subtree; the entry's `tree` confirms the subtree is still the same.
    std::map<const serialization::PropertyTree*, CachedObject> deserializedObjectsReferences_;
    std::map<std::string, CachedObject, std::less<>> defaultObjectsReferences_;
};

// ---------------------------------------------------------------------------

template <class T>
Config::CachedObject Config::Cache(const std::shared_ptr<T>& object,
                                   const std::shared_ptr<serialization::PropertyTree>& tree) {
    CachedObject c;
    c.object = std::shared_ptr<void>(object, static_cast<void*>(object.get()));
    c.raw = static_cast<void*>(object.get());
    c.type = std::type_index(typeid(T));
    if constexpr (serialization::JsonDescribed<T>) c.description = &serialization::DescriptionOf<T>();
    if constexpr (std::is_base_of_v<IExternalUpdateNotification, T>)
        c.notification = static_cast<IExternalUpdateNotification*>(object.get());
    c.tree = tree;
    return c;
}

template <class T>
std::shared_ptr<T> Config::As(const CachedObject& cached) {
    auto alive = cached.object.lock();
    if (!alive) return nullptr;
    if (cached.type == std::type_index(typeid(T))) return std::shared_ptr<T>(alive, static_cast<T*>(cached.raw));
    if (cached.description)
        for (const auto& [type, up] : cached.description->Upcasts())
            if (type == std::type_index(typeid(T))) return std::shared_ptr<T>(alive, static_cast<T*>(up(cached.raw)));
    return nullptr;
}

template <class T>
std::shared_ptr<T> Config::Build(const serialization::PropertyTree& tree) {
    if constexpr (serialization::JsonDescribed<T> || serialization::JsonCustom<T>) {
        if (auto built = serialization::Json::DeserializeFromPropertyTree<T>(tree))
            return std::shared_ptr<T>(std::move(built));
    }
    return std::make_shared<T>();
}

template <class T>
std::shared_ptr<T> Config::GetDeserializedPropertyTree(std::string_view key) {
    static_assert(std::is_default_constructible_v<T> && !std::is_abstract_v<T>, "a node type needs defaults");
    auto subtree = FindSubtree(key);
    if (!subtree) {
        auto it = defaultObjectsReferences_.find(key);
        if (it != defaultObjectsReferences_.end())
            if (auto cached = As<T>(it->second)) return cached;
        LogDefaulting(key);
        auto object = std::make_shared<T>();
        defaultObjectsReferences_.insert_or_assign(std::string(key), Cache(object, nullptr));
        return object;
    }
    return DeserializePropertyTree<T>(subtree);
}

template <class T>
std::shared_ptr<T> Config::DeserializePropertyTree(const std::shared_ptr<serialization::PropertyTree>& tree) {
    if (!tree) return nullptr;
    auto it = deserializedObjectsReferences_.find(tree.get());
    if (it != deserializedObjectsReferences_.end() && it->second.tree.lock() == tree) {
        if (auto cached = As<T>(it->second)) return cached;
        if (!it->second.object.expired())
            LogIncompatible(NameOf<T>(), TypeNameOf(it->second.type, it->second.description));
    }
    auto object = Build<T>(*tree);
    deserializedObjectsReferences_.insert_or_assign(tree.get(), Cache(object, tree));
    return object;
}

template <class T>
std::shared_ptr<T> Config::GetConfigNode() {
    if constexpr (std::is_base_of_v<JsonConfigNode, T> && serialization::JsonDescribed<T>) {
        return GetDeserializedPropertyTree<T>(JsonConfigNode::GetConfigKey<T>());
    } else {
        LogNoConfigKey(NameOf<T>());
        return nullptr;
    }
}

}  // namespace velmora::config
