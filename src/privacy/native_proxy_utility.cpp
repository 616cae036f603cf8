/*
 * Keeps a process-wide table of weak references to receiver components, keyed by type and then by
 * object name, and creates or destroys the scene objects that carry them. Find drops an entry
 * whose component or object is gone, so a missing and a dead receiver look the same to callers.
 * Creation spans the header's template: CreateChild makes an inactive object, the template adds
 * the component, Register stores it, and only then is the object activated.
 */
#include <velmora/privacy/native_proxy_utility.h>

namespace velmora::privacy {

using platform::engine::Component;
using platform::engine::Engine;
using platform::engine::SceneObject;

namespace {

struct Registry {
    Engine* engine = nullptr;
    std::weak_ptr<SceneObject> parent;
    std::map<std::type_index, std::map<std::string, std::weak_ptr<Component>>> receivers;
};

// Forgets everything when the engine changed (a new engine owns new objects).
Registry& State() {
    static Registry registry;
    Engine* engine = Engine::Instance();
    if (registry.engine != engine) {
        registry = Registry{};
        registry.engine = engine;
    }
    return registry;
}

bool Alive(const std::weak_ptr<Component>& c) {
    auto p = c.lock();
    return p && !p->IsDestroyed() && !p->GetSceneObject().IsDestroyed();
}

}  // namespace

SceneObject* NativeProxyUtility::Parent() {
    auto& s = State();
    auto parent = s.parent.lock();
    // A successful lock is not enough: an object can be marked destroyed while something still
    // holds it.
    return parent && !parent->IsDestroyed() ? parent.get() : nullptr;
}

Component* NativeProxyUtility::Find(std::type_index kind, const std::string& name) {
    auto& s = State();
    auto k = s.receivers.find(kind);
    if (k == s.receivers.end()) return nullptr;
    auto it = k->second.find(name);
    if (it == k->second.end()) return nullptr;
    if (!Alive(it->second)) {
        // Dropping the stale entry lets GetOrAddNativeProxy build a new receiver under the same
        // name.
        k->second.erase(it);
        return nullptr;
    }
    return it->second.lock().get();
}

SceneObject* NativeProxyUtility::CreateChild(const std::string& name) {
    auto& s = State();
    if (!s.engine) return nullptr;
    SceneObject* parent = Parent();
    // Built on first use, and again once an earlier parent was destroyed.
    if (!parent) {
        parent = s.engine->CreateSceneObject(ParentObjectName);
        parent->GetTransform().SetPosition({});
        parent->GetTransform().SetRotation({});
        s.engine->KeepAcrossScenes(parent);
        s.parent = parent->WeakSelf();
    }
    SceneObject* child = s.engine->CreateSceneObject(name);
    child->SetActive(false);
    child->GetTransform().SetParent(&parent->GetTransform(), false);
    child->GetTransform().SetLocalPosition({});
    return child;
}

void NativeProxyUtility::Register(std::type_index kind, const std::string& name, Component& receiver) {
    State().receivers[kind][name] = receiver.WeakSelf();
}

void NativeProxyUtility::Remove(std::type_index kind, const std::string& name) {
    auto& s = State();
    auto k = s.receivers.find(kind);
    if (k == s.receivers.end()) return;
    auto it = k->second.find(name);
    if (it == k->second.end()) return;
    auto receiver = it->second.lock();
    // The receiver is locked first because erase invalidates the iterator; erasing before Destroy
    // keeps lookups during destruction from finding it.
    k->second.erase(it);
    if (receiver && !receiver->IsDestroyed() && !receiver->GetSceneObject().IsDestroyed() && s.engine)
        s.engine->Destroy(&receiver->GetSceneObject());
}

}  // namespace velmora::privacy
