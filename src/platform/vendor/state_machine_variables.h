#pragma once
// The named variables of one state machine.
#include <any>
#include <map>
#include <string>

#include <velmora/platform/vendor/state_machine_variable.h>
#include <velmora/support/errors.h>

namespace velmora::platform::vendor {

class StateMachineVariables {
public:
    // The variable of that name (created when missing); the returned copy
    // shares its value. InvalidOperationException when the name is taken by
    // a variable of another type.
    template <class V>
    V Get(const std::string& name) {
        auto it = vars_.find(name);
        if (it == vars_.end()) {
            V v;
            v.SetName(name);
            it = vars_.emplace(name, v).first;
        }
        if (auto* v = std::any_cast<V>(&it->second)) return *v;
        throw InvalidOperationException("The state-machine variable " + name + " has another type.");
    }
    bool Contains(const std::string& name) const { return vars_.contains(name); }

private:
    std::map<std::string, std::any> vars_;
};

}  // namespace velmora::platform::vendor
