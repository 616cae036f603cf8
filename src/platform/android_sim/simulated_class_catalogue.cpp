/*
 * Keeps a mutex-guarded list of class names and factories that lives apart from each runtime; a
 * new runtime copies the list and registers its entries in list order.
 */
#include <velmora/platform/android_sim/simulated_class_catalogue.h>

#include <mutex>
#include <utility>

namespace velmora::platform::android_sim {
namespace {

struct Catalogue {
    std::mutex m;
    std::vector<std::pair<std::string, SimulatedAndroidRuntime::ClassFactory>> entries;
};

Catalogue& TheCatalogue() {
    static Catalogue catalogue;
    return catalogue;
}

}  // namespace

void RegisterSimulatedClass(const std::string& className, SimulatedAndroidRuntime::ClassFactory factory) {
    auto& c = TheCatalogue();
    std::lock_guard lock(c.m);
    // Replacing in place keeps the name's position, so the list stays in order of first
    // registration.
    for (auto& entry : c.entries) {
        if (entry.first == className) {
            entry.second = std::move(factory);
            return;
        }
    }
    c.entries.emplace_back(className, std::move(factory));
}

void InstallSimulatedClasses(SimulatedAndroidRuntime& runtime) {
    // RegisterClass is called on a copy, with the mutex released: a factory that itself registers
    // a class would otherwise lock this non-recursive mutex twice.
    std::vector<std::pair<std::string, SimulatedAndroidRuntime::ClassFactory>> entries;
    {
        auto& c = TheCatalogue();
        std::lock_guard lock(c.m);
        entries = c.entries;
    }
    for (auto& [name, factory] : entries) runtime.RegisterClass(name, factory);
}

std::vector<std::string> SimulatedClassNames() {
    auto& c = TheCatalogue();
    std::lock_guard lock(c.m);
    std::vector<std::string> names;
    for (auto& entry : c.entries) names.push_back(entry.first);
    return names;
}

}  // namespace velmora::platform::android_sim
