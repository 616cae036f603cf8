#pragma once
// Asynchronous registry services: initialization and teardown complete later
// and are reported through events (main thread).
#include <functional>
#include <memory>

#include <velmora/registry/core_service.h>
#include <velmora/support/event.h>
#include <velmora/registry/async_core_service_interface.h>

namespace velmora::registry {

// Derived classes implement OnInitialize and call `done` once, now or later;
// later calls of the same `done` are ignored.
class AsyncCoreService : public virtual IAsyncCoreService {
public:
    AsyncCoreService() = default;
    ~AsyncCoreService() override;
    bool IsInitialized() const override { return isInitialized_; }
    void Initialize() override;
    void Deinitialize() override;

    Event<>& WillInitialize() override { return willInitialize_; }
    Event<>& InitializationSucceeded() override { return initializationSucceeded_; }
    Event<>& InitializationFailed() override { return initializationFailed_; }
    Event<>& WillDeinitialize() override { return willDeinitialize_; }
    Event<>& Deinitialized() override { return deinitialized_; }

protected:
    virtual void OnInitialize(std::function<void(bool success)> done) = 0;
    virtual void OnDeinitialize(std::function<void()> done) { done(); }
    void OnInitializationFinished(bool success);

private:
    // Cleared on destruction so a late `done` does nothing.
    std::shared_ptr<AsyncCoreService*> self_ = std::make_shared<AsyncCoreService*>(this);
    bool isInitialized_ = false;
    Event<> willInitialize_;
    Event<> initializationSucceeded_;
    Event<> initializationFailed_;
    Event<> willDeinitialize_;
    Event<> deinitialized_;
};

}  // namespace velmora::registry
