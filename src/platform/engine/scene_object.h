/*
 * Declares the scene graph: a SceneObject holds one Transform and a list of components, and
 * Behaviour extends Component with enabling, frame hooks, routines and named messages. The
 * transforms form the tree, and activity follows it, so an object is active only when it and its
 * ancestors are all switched on. New components pass through Attach, which sets the back pointer
 * their accessors depend on. Destruction is a flag that component lookups test before returning a
 * result.
 */
#pragma once
// Scene objects, their transforms and components. The engine owns every
// object; callers hold plain pointers and check IsDestroyed() (or keep a
// std::weak_ptr from WeakSelf()) when an object may go away.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <velmora/platform/engine/math.h>
#include <velmora/support/routine.h>

namespace velmora::platform::engine {

class Engine;
class SceneObject;
class Component;
class Behaviour;

// Common base of scene objects and components. The destroyed mark is separate from the memory: a
// shared_ptr can keep an object readable after it has been marked.
class Object {
public:
    virtual ~Object() = default;
    const std::string& Name() const { return name_; }
    // Components copy their object's name when attached, so renaming the object later does not
    // rename them.
    void SetName(std::string name) { name_ = std::move(name); }
    int InstanceId() const { return id_; }
    bool IsDestroyed() const { return destroyed_; }

protected:
    Object(std::string name);
    std::string name_;
    int id_;
    bool destroyed_ = false;
    friend class Engine;
    friend class SceneObject;
};

// Self measures along the transform's own rotated axes, World along the fixed ones.
enum class Space { World, Self };

// A place in the tree, stored relative to the parent. Moving a parent therefore moves its
// descendants without updating them, while each world getter costs a walk up to the root.
class Transform {
public:
    explicit Transform(SceneObject& owner) : owner_(owner) {}
    // Parent and children point at this very address, so a copy would not be linked into the tree.
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;

    SceneObject& GetSceneObject() const { return owner_; }

    Vector3 LocalPosition() const { return localPosition_; }
    void SetLocalPosition(Vector3 p) { localPosition_ = p; }
    Quaternion LocalRotation() const { return localRotation_; }
    // Normalized on entry because the rotation formulas assume unit length.
    void SetLocalRotation(Quaternion q) { localRotation_ = q.Normalized(); }
    Vector3 LocalScale() const { return localScale_; }
    void SetLocalScale(Vector3 s) { localScale_ = s; }
    // Derived from the quaternion, so angles come back wrapped to 0 up to 360 and may differ from
    // those set: -90 about Y reads as about 270.
    Vector3 LocalEulerAngles() const { return localRotation_.EulerAngles(); }
    void SetLocalEulerAngles(Vector3 e) { localRotation_ = Quaternion::Euler(e); }

    Vector3 Position() const;
    void SetPosition(Vector3 p);
    Quaternion Rotation() const;
    void SetRotation(Quaternion q);
    Vector3 EulerAngles() const { return Rotation().EulerAngles(); }
    void SetEulerAngles(Vector3 e) { SetRotation(Quaternion::Euler(e)); }
    Vector3 LossyScale() const;

    Vector3 Forward() const { return Rotation() * Vector3::Forward(); }
    Vector3 Right() const { return Rotation() * Vector3::Right(); }
    Vector3 Up() const { return Rotation() * Vector3::Up(); }

    Vector3 TransformPoint(Vector3 local) const;
    Vector3 InverseTransformPoint(Vector3 world) const;
    // Applies rotation only; unlike TransformPoint, it leaves out position and scale.
    Vector3 TransformDirection(Vector3 d) const { return Rotation() * d; }
    void Translate(Vector3 delta, Space space = Space::Self);
    void Rotate(Vector3 eulerDegrees, Space space = Space::Self);
    void LookAt(Vector3 worldTarget, Vector3 up = Vector3::Up());

    // Null for a root.
    Transform* Parent() const { return parent_; }
    // Keeps the world position and rotation unless told otherwise.
    void SetParent(Transform* parent, bool worldPositionStays = true);
    std::size_t ChildCount() const { return children_.size(); }
    // An index out of range throws std::out_of_range.
    Transform* GetChild(std::size_t i) const { return children_.at(i); }
    // This is the live list, which SetParent edits; copy it before a loop that moves children
    // elsewhere.
    const std::vector<Transform*>& Children() const { return children_; }
    Transform* Find(std::string_view childName) const;

private:
    friend class Engine;
    // The transform is a member of its owner, so the reference stays valid for the transform's
    // whole life.
    SceneObject& owner_;
    Transform* parent_ = nullptr;
    std::vector<Transform*> children_;
    Vector3 localPosition_;
    Quaternion localRotation_;
    // Starts at one, since a zero scale would collapse all child points onto this position.
    Vector3 localScale_ = Vector3::One();
};

// A node of the scene: its name, tag and active switch, its components, and the transform that
// links it to other nodes.
class SceneObject final : public Object, public std::enable_shared_from_this<SceneObject> {
public:
    SceneObject(Engine& engine, std::string name);
    ~SceneObject() override;

    Engine& GetEngine() const { return engine_; }
    Transform& GetTransform() { return transform_; }
    const Transform& GetTransform() const { return transform_; }
    // Empty unless a shared_ptr owns the object, so instances must be created through one.
    std::weak_ptr<SceneObject> WeakSelf() { return weak_from_this(); }

    // The object's own switch only; it can be true while an inactive ancestor keeps the object
    // inactive.
    bool ActiveSelf() const { return activeSelf_; }
    bool ActiveInHierarchy() const;
    void SetActive(bool active);
    const std::string& Tag() const { return tag_; }
    void SetTag(std::string tag) { tag_ = std::move(tag); }

    template <class T, class... A>
    T* AddComponent(A&&... args) {
        auto c = std::make_shared<T>(std::forward<A>(args)...);
        T* raw = c.get();
        // On an active object, Awake and OnEnabled run inside this call, before the caller gets
        // the pointer. Whatever they need must come in through the constructor arguments.
        Attach(std::move(c));
        return raw;
    }
    template <class T>
    T* GetComponent() const;
    template <class T>
    std::vector<T*> GetComponents() const;
    // Depth first, this object first; inactive objects too when asked.
    template <class T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false);
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) {
        // Gathers every match in the subtree before taking the first, so it costs a full walk.
        auto all = GetComponentsInChildren<T>(includeInactive);
        return all.empty() ? nullptr : all.front();
    }
    // Unfiltered, unlike GetComponent: check IsDestroyed() on the entries.
    const std::vector<std::shared_ptr<Component>>& Components() const { return components_; }

    // The native-to-script channel: calls the handler named `method` on
    // every component that registered one. False when none did.
    bool SendMessage(std::string_view method, const std::string& argument);

private:
    friend class Engine;
    friend class Component;
    friend class Transform;
    void Attach(std::shared_ptr<Component> c);
    void PropagateActivation(bool nowActive);

    // Held by reference, so the engine must outlive its objects.
    Engine& engine_;
    Transform transform_;
    std::vector<std::shared_ptr<Component>> components_;
    bool activeSelf_ = true;
    bool persistent_ = false;
    std::string tag_ = "Untagged";
};

// A part attached to one scene object, which shares ownership of it through the component list.
class Component : public Object, public std::enable_shared_from_this<Component> {
public:
    // The name stays empty until Attach copies the object's name.
    Component() : Object("") {}
    // Dereferences the pointer that Attach sets, so this and the two accessors below must not be
    // used in a component's constructor.
    SceneObject& GetSceneObject() const { return *sceneObject_; }
    Transform& GetTransform() const { return sceneObject_->GetTransform(); }
    Engine& GetEngine() const { return sceneObject_->GetEngine(); }
    std::weak_ptr<Component> WeakSelf() { return weak_from_this(); }

protected:
    // Life cycle; all on the main thread.
    virtual void Awake() {}
    virtual void OnDestroyed() {}

private:
    friend class Engine;
    friend class SceneObject;
    // A plain pointer, because the object already owns the component and a shared one would form
    // an ownership cycle.
    SceneObject* sceneObject_ = nullptr;
    Behaviour* behaviour_ = nullptr;  // this as a Behaviour (set when attached), so frames need no cast
    // Keeps Awake to a single run, however often the object is switched off and on.
    bool awoken_ = false;
};

using RoutineHandle = std::uint64_t;  // 0 = none

// A component with its own on/off switch. That switch and the object's activity are separate
// conditions, and the behaviour is live only when both hold.
class Behaviour : public Component {
public:
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    bool IsActiveAndEnabled() const;

    // Runs the routine's first step now, then once per frame. Fails (returns
    // 0, with a console error) when the object is inactive.
    RoutineHandle StartRoutine(Routine routine);
    void StopRoutine(RoutineHandle handle);
    // Needed to end routines when merely disabling, as SetEnabled(false) leaves them alone;
    // deactivating the object stops them.
    void StopAllRoutines();

    // Handlers for SceneObject::SendMessage.
    void RegisterMessageHandler(std::string method, std::function<void(const std::string&)> handler);

protected:
    virtual void OnEnabled() {}
    virtual void OnDisabled() {}
    virtual void Start() {}
    virtual void OnPhysicsStep() {}
    virtual void OnFrame() {}
    virtual void OnLateFrame() {}
    virtual void OnPause(bool /*paused*/) {}
    virtual void OnFocus(bool /*focused*/) {}
    virtual void OnQuit() {}

private:
    friend class Engine;
    friend class SceneObject;
    bool enabled_ = true;
    bool started_ = false;
    // One handler per name within a behaviour; registering the name again replaces the earlier
    // one.
    std::unordered_map<std::string, std::function<void(const std::string&)>> messageHandlers_;
};

template <class T>
T* SceneObject::GetComponent() const {
    // Returns the first match in the order of attachment. The cast also accepts a base class as T.
    for (const auto& c : components_)
        if (auto* t = dynamic_cast<T*>(c.get()); t && !c->IsDestroyed()) return t;
    return nullptr;
}

template <class T>
std::vector<T*> SceneObject::GetComponents() const {
    std::vector<T*> out;
    for (const auto& c : components_)
        if (auto* t = dynamic_cast<T*>(c.get()); t && !c->IsDestroyed()) out.push_back(t);
    return out;
}

template <class T>
std::vector<T*> SceneObject::GetComponentsInChildren(bool includeInactive) {
    std::vector<T*> out;
    std::function<void(SceneObject&)> visit = [&](SceneObject& g) {
        // Descendants of an inactive object are inactive too, so the whole subtree can be skipped.
        // A destroyed object hides its subtree even when inactive ones are wanted.
        if (g.IsDestroyed() || (!includeInactive && !g.ActiveInHierarchy())) return;
        // Adding an object's own matches before visiting its children gives the order that
        // GetComponentInChildren relies on.
        for (auto* c : g.GetComponents<T>()) out.push_back(c);
        for (auto* child : g.GetTransform().Children()) visit(child->GetSceneObject());
    };
    visit(*this);
    return out;
}

}  // namespace velmora::platform::engine
