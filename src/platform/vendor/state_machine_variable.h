#pragma once
// Typed state-machine variables. A variable is a reference to a value cell:
// copies share the cell, so an action field bound to a machine variable sees
// every change. A variable may be "none" (not set in the scene); its text
// form is then "None".
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include <velmora/platform/engine/scene_object.h>
#include <velmora/support/format.h>

namespace velmora::platform::vendor {

template <class T>
class StateMachineVariable {
public:
    StateMachineVariable() : cell_(std::make_shared<Cell>()) {}
    StateMachineVariable(T value) : cell_(std::make_shared<Cell>()) {
        cell_->value = std::move(value);
    }  // NOLINT: implicit
    static StateMachineVariable None() {
        StateMachineVariable v;
        v.cell_->none = true;
        return v;
    }

    bool IsNone() const { return cell_->none; }
    const T& Value() const { return cell_->value; }
    void SetValue(T value) {
        cell_->value = std::move(value);
        cell_->none = false;
    }
    const std::string& Name() const { return cell_->name; }
    void SetName(std::string name) { cell_->name = std::move(name); }
    bool SharesCellWith(const StateMachineVariable& other) const { return cell_ == other.cell_; }

    std::string ToString() const {
        if (IsNone()) return "None";
        return ToTextString(cell_->value);
    }

private:
    struct Cell {
        T value{};
        bool none = false;
        std::string name;
    };
    std::shared_ptr<Cell> cell_;
};

// A scene object held weakly: it reads as null once destroyed.
class ObjectRef {
public:
    ObjectRef() = default;
    ObjectRef(engine::SceneObject* object) { Set(object); }  // NOLINT: implicit
    engine::SceneObject* Get() const {
        auto o = object_.lock();
        return o && !o->IsDestroyed() ? o.get() : nullptr;
    }
    void Set(engine::SceneObject* object) {
        if (object)
            object_ = object->WeakSelf();
        else
            object_.reset();
    }
    // The object's name, "null" without one.
    std::string ToString() const {
        auto* o = Get();
        return o ? o->Name() : "null";
    }

private:
    std::weak_ptr<engine::SceneObject> object_;
};

using StringVariable = StateMachineVariable<std::string>;
using IntVariable = StateMachineVariable<int>;
using FloatVariable = StateMachineVariable<float>;
using BoolVariable = StateMachineVariable<bool>;
using ObjectVariable = StateMachineVariable<ObjectRef>;

// A variable of any of the types above; none when it holds none.
class AnyVariable {
public:
    AnyVariable() = default;
    template <class V>
    AnyVariable(V variable) : variable_(std::move(variable)) {}  // NOLINT: implicit

    bool IsNone() const {
        return std::visit(
            [](const auto& v) {
                if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::monostate>)
                    return true;
                else
                    return v.IsNone();
            },
            variable_);
    }
    std::string ToString() const {
        return std::visit(
            [](const auto& v) -> std::string {
                if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::monostate>)
                    return "None";
                else
                    return v.ToString();
            },
            variable_);
    }

    // The variable when it is of type V, else null.
    template <class V>
    V* As() {
        return std::get_if<V>(&variable_);
    }
    template <class V>
    const V* As() const {
        return std::get_if<V>(&variable_);
    }
    // Index of the held type: 0 nothing, then string, int, float, bool, object.
    std::size_t TypeIndex() const { return variable_.index(); }

private:
    std::variant<std::monostate, StringVariable, IntVariable, FloatVariable, BoolVariable, ObjectVariable> variable_;
};

}  // namespace velmora::platform::vendor
