#pragma once
// What the consent storage needs from a data module's service. This game
// ships no data module; a build that has one registers an implementation.
#include <functional>
#include <memory>
#include <string>

#include <velmora/registry/core_service.h>
#include <velmora/privacy/consent_type.h>
#include <velmora/support/event.h>

namespace velmora::privacy {

// One stored value of a container; reading and writing go through Value.
template <class T>
class IObservableProperty {
public:
    virtual ~IObservableProperty() = default;
    virtual T Value() const = 0;
    virtual void SetValue(T value) = 0;
};

class IDataService : public virtual registry::ICoreService {
public:
    static constexpr const char* kTypeName = "Velmora.Data.IDataService, Data";

    virtual std::string DefaultLocalContainerKey() const = 0;
    virtual bool IsContainerInitialized(const std::string& containerKey) const = 0;
    // Raised with the key of a container once it is ready. Main thread.
    virtual Event<const std::string&>& ContainerInitializationSucceeded() = 0;
    // The property under `key` in the container, created with `defaultValue`.
    virtual std::shared_ptr<IObservableProperty<ConsentStatus>> GetProperty(const std::string& key,
                                                                            ConsentStatus defaultValue,
                                                                            const std::string& containerKey) = 0;
    // Saves the container; the callback gets its key and whether it was saved.
    virtual void Save(const std::string& containerKey,
                      std::function<void(const std::string& containerKey, bool success)> callback) = 0;
};

}  // namespace velmora::privacy
