/*
 * Implements the transform tree and the activation of scene objects and their components.
 * Transforms store only local values, so world values are worked out by walking up the parents.
 * SetActive and SetParent compare the effective activity before and after a change and let
 * PropagateActivation run the callbacks down the tree when it differs. Attach does the same job
 * for a single new component, and routines are passed on to the engine.
 */
#include <velmora/platform/engine/scene_object.h>

#include <atomic>

#include <velmora/platform/engine/engine.h>

namespace velmora::platform::engine {

namespace {
// The atomic counter keeps ids distinct even when objects are built on several threads.
std::atomic<int> g_nextInstanceId{1};
}

Object::Object(std::string name) : name_(std::move(name)), id_(g_nextInstanceId.fetch_add(1)) {}

// ---- Transform

Vector3 Transform::Position() const { return parent_ ? parent_->TransformPoint(localPosition_) : localPosition_; }

void Transform::SetPosition(Vector3 p) { localPosition_ = parent_ ? parent_->InverseTransformPoint(p) : p; }

Quaternion Transform::Rotation() const {
    return parent_ ? (parent_->Rotation() * localRotation_).Normalized() : localRotation_;
}

void Transform::SetRotation(Quaternion q) {
    localRotation_ = parent_ ? (parent_->Rotation().Inverse() * q).Normalized() : q.Normalized();
}

Vector3 Transform::LossyScale() const {
    // Multiplies per axis and ignores rotation, so the result is only approximate under a rotated
    // parent with uneven scale.
    return parent_ ? Vector3::Scale(parent_->LossyScale(), localScale_) : localScale_;
}

Vector3 Transform::TransformPoint(Vector3 local) const {
    // Scales, rotates, then offsets; InverseTransformPoint undoes this in reverse order.
    // Unrotated, with scale 2 and position (5, 0, 0), the point (1, 0, 0) becomes (7, 0, 0) in the
    // parent's space.
    Vector3 p = localRotation_ * Vector3::Scale(local, localScale_) + localPosition_;
    return parent_ ? parent_->TransformPoint(p) : p;
}

Vector3 Transform::InverseTransformPoint(Vector3 world) const {
    Vector3 p = parent_ ? parent_->InverseTransformPoint(world) : world;
    p = localRotation_.Inverse() * (p - localPosition_);
    // A zero scale has no inverse; returning 0 avoids infinities, but the coordinate on that axis
    // is lost.
    auto safe = [](float v) { return v == 0.f ? 0.f : 1.f / v; };
    return Vector3::Scale(p, {safe(localScale_.x), safe(localScale_.y), safe(localScale_.z)});
}

void Transform::Translate(Vector3 delta, Space space) {
    // Only rotation is applied to the delta, so the distance moved does not depend on scale.
    if (space == Space::Self) delta = Rotation() * delta;
    SetPosition(Position() + delta);
}

void Transform::Rotate(Vector3 euler, Space space) {
    const Quaternion q = Quaternion::Euler(euler);
    // Multiplying on the right turns about the transform's own axes, on the left about the world
    // axes.
    if (space == Space::Self)
        localRotation_ = (localRotation_ * q).Normalized();
    else
        SetRotation(q * Rotation());
}

void Transform::LookAt(Vector3 target, Vector3 up) {
    const Vector3 d = target - Position();
    // A target at this very position gives no direction, so the rotation stays as it is.
    if (d.SqrMagnitude() > 0) SetRotation(Quaternion::LookRotation(d, up));
}

void Transform::SetParent(Transform* parent, bool worldPositionStays) {
    if (parent == parent_ || parent == this) return;
    // The walks up the parents, such as Position, would never end if the tree had a cycle.
    for (Transform* p = parent; p; p = p->parent_)
        if (p == this) return;  // would make a cycle
    // Pose and activity depend on the parent, so they must be read before the links change.
    const Vector3 pos = Position();
    const Quaternion rot = Rotation();
    const bool wasActive = owner_.ActiveInHierarchy();
    if (parent_) std::erase(parent_->children_, this);
    parent_ = parent;
    if (parent_) parent_->children_.push_back(this);
    owner_.engine_.SceneChanged();
    // Scale is not compensated: localScale_ stays, so LossyScale can change with the new parent.
    if (worldPositionStays) {
        SetPosition(pos);
        SetRotation(rot);
    }
    const bool nowActive = owner_.ActiveInHierarchy();
    if (wasActive != nowActive) owner_.PropagateActivation(nowActive);
}

Transform* Transform::Find(std::string_view childName) const {
    for (Transform* c : children_)
        if (c->owner_.Name() == childName) return c;
    return nullptr;
}

// ---- SceneObject

SceneObject::SceneObject(Engine& engine, std::string name)
    : Object(std::move(name)), engine_(engine), transform_(*this) {}

SceneObject::~SceneObject() = default;

bool SceneObject::ActiveInHierarchy() const {
    if (destroyed_ || !activeSelf_) return false;
    const Transform* p = transform_.Parent();
    return p ? p->GetSceneObject().ActiveInHierarchy() : true;
}

void SceneObject::SetActive(bool active) {
    if (active == activeSelf_ || destroyed_) return;
    // Under an inactive parent both values are false: only the flag changes, and callbacks wait
    // until the parent becomes active.
    const bool was = ActiveInHierarchy();
    activeSelf_ = active;
    engine_.SceneChanged();
    const bool now = ActiveInHierarchy();
    if (was != now) PropagateActivation(now);
}

void SceneObject::PropagateActivation(bool nowActive) {
    // Components see the change first, then the children that follow this object.
    auto comps = components_;
    // Iterates over a copy, because a callback may attach components and invalidate iterators into
    // the real list.
    for (auto& c : comps) {
        if (c->IsDestroyed()) continue;
        auto* b = dynamic_cast<Behaviour*>(c.get());
        if (nowActive) {
            // The flag is set before the call, so Awake runs once even if it triggers another
            // activation.
            if (!c->awoken_) {
                c->awoken_ = true;
                c->Awake();
            }
            if (b && b->enabled_) b->OnEnabled();
        } else if (b) {
            if (b->enabled_) b->OnDisabled();
            // Routines are stopped even for a disabled behaviour, since SetEnabled(false) does not
            // stop them itself.
            engine_.StopRoutinesOf(*b);
        }
    }
    auto children = transform_.Children();
    for (Transform* child : children) {
        SceneObject& g = child->GetSceneObject();
        // A child switched off by itself is inactive either way, so nothing changes in its
        // subtree.
        if (g.activeSelf_ && !g.destroyed_) g.PropagateActivation(nowActive);
    }
}

void SceneObject::Attach(std::shared_ptr<Component> c) {
    // The back pointer must be set before Awake, which may already use the object. If the object
    // is inactive, Awake is left to PropagateActivation.
    c->sceneObject_ = this;
    c->behaviour_ = dynamic_cast<Behaviour*>(c.get());
    c->name_ = name_;
    components_.push_back(c);
    engine_.SceneChanged();
    if (!ActiveInHierarchy()) return;
    c->awoken_ = true;
    c->Awake();
    // Awake may have disabled or destroyed the component or deactivated the object, so all of this
    // is checked afterwards.
    if (auto* b = dynamic_cast<Behaviour*>(c.get()); b && b->enabled_ && !c->IsDestroyed() && ActiveInHierarchy())
        b->OnEnabled();
}

bool SceneObject::SendMessage(std::string_view method, const std::string& argument) {
    bool handled = false;
    auto comps = components_;
    for (auto& c : comps) {
        auto* b = dynamic_cast<Behaviour*>(c.get());
        if (!b || c->IsDestroyed()) continue;
        auto it = b->messageHandlers_.find(std::string(method));
        if (it == b->messageHandlers_.end()) continue;
        // Calls a copy, because a handler that registers its own name again would replace the
        // function while it runs.
        auto handler = it->second;
        handler(argument);
        handled = true;
    }
    return handled;
}

// ---- Behaviour

void Behaviour::SetEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    // The flag is stored even while the object is inactive; PropagateActivation reads it on the
    // next activation.
    if (IsDestroyed() || !GetSceneObject().ActiveInHierarchy()) return;
    if (enabled)
        OnEnabled();
    else
        OnDisabled();
}

bool Behaviour::IsActiveAndEnabled() const {
    return enabled_ && !IsDestroyed() && GetSceneObject().ActiveInHierarchy();
}

RoutineHandle Behaviour::StartRoutine(Routine routine) { return GetEngine().StartRoutine(*this, std::move(routine)); }
void Behaviour::StopRoutine(RoutineHandle handle) { GetEngine().StopRoutine(handle); }
void Behaviour::StopAllRoutines() { GetEngine().StopRoutinesOf(*this); }

void Behaviour::RegisterMessageHandler(std::string method, std::function<void(const std::string&)> handler) {
    messageHandlers_[std::move(method)] = std::move(handler);
}

}  // namespace velmora::platform::engine
