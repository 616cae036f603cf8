#pragma once
// Typed state-machine variables. A variable is a reference to a value cell:
// copies share the cell, so an action field bound to a machine variable sees
// every change. A variable may be "none" (not set in the scene); its text
// form is then "None".
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include <velmora/platform/engine/game_object.h>
#include <velmora/support/format.h>

namespace velmora::platform::vendor {

template <class T>
class FsmVariable {
public:
    FsmVariable() : cell_(std::make_shared<Cell>()) {}
    FsmVariable(T value) : cell_(std::make_shared<Cell>()) { cell_->value = std::move(value); }  // NOLINT: implicit
    static FsmVariable None() {
        FsmVariable v;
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
    bool SharesCellWith(const FsmVariable& other) const { return cell_ == other.cell_; }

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
    ObjectRef(engine::GameObject* object) { Set(object); }  // NOLINT: implicit
    engine::GameObject* Get() const {
        auto o = object_.lock();
        return o && !o->IsDestroyed() ? o.get() : nullptr;
    }
    void Set(engine::GameObject* object) {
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
    std::weak_ptr<engine::GameObject> object_;
};

using FsmString = FsmVariable<std::string>;
using FsmInt = FsmVariable<int>;
using FsmFloat = FsmVariable<float>;
using FsmBool = FsmVariable<bool>;
using FsmObject = FsmVariable<ObjectRef>;

// A variable of any of the types above; none when it holds none.
class FsmVar {
public:
    FsmVar() = default;
    template <class V>
    FsmVar(V variable) : variable_(std::move(variable)) {}  // NOLINT: implicit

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
    std::variant<std::monostate, FsmString, FsmInt, FsmFloat, FsmBool, FsmObject> variable_;
};

}  // namespace velmora::platform::vendor
