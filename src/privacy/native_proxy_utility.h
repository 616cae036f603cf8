#pragma once
// Receivers of the native-to-script message channel: named child objects of
// one persistent scene object, "NativeProxyParent", one map per receiver
// kind. The Android side reaches a receiver by its object name. Main thread.
#include <map>
#include <memory>
#include <string>
#include <typeindex>

#include <velmora/platform/engine/engine.h>

namespace velmora::privacy {

class NativeProxyUtility {
public:
    static constexpr const char* ParentObjectName = "NativeProxyParent";

    // The receiver of kind T named `name`, created when missing (a new child
    // object, created inactive, attached at local position zero, registered,
    // then activated). nullptr without an engine.
    template <class T>
    static T* GetOrAddNativeProxy(const std::string& name) {
        if (auto* existing = dynamic_cast<T*>(Find(typeid(T), name))) return existing;
        platform::engine::SceneObject* object = CreateChild(name);
        if (!object) return nullptr;
        T* receiver = object->AddComponent<T>();
        Register(typeid(T), name, *receiver);
        object->SetActive(true);
        return receiver;
    }
    // Unregisters the receiver and destroys its object.
    template <class T>
    static void RemoveNativeProxy(const std::string& name) {
        Remove(typeid(T), name);
    }
    template <class T>
    static T* FindNativeProxy(const std::string& name) {
        return dynamic_cast<T*>(Find(typeid(T), name));
    }
    // The parent object, or nullptr when it does not exist (yet).
    static platform::engine::SceneObject* Parent();

private:
    static platform::engine::Component* Find(std::type_index kind, const std::string& name);
    static platform::engine::SceneObject* CreateChild(const std::string& name);
    static void Register(std::type_index kind, const std::string& name, platform::engine::Component& receiver);
    static void Remove(std::type_index kind, const std::string& name);
};

}  // namespace velmora::privacy
