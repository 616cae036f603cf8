#pragma once
// Base types of registry services. Every registry service implements
// ICoreService; interfaces of services derive from it virtually, so a class
// may derive from CoreService and implement its own service interface.
#include <string>

namespace velmora::registry {

class ICoreServiceBase {
public:
    virtual ~ICoreServiceBase() = default;
    virtual bool IsInitialized() const = 0;
    virtual void Initialize() = 0;
    virtual void Deinitialize() = 0;
};

class ICoreService : public virtual ICoreServiceBase {};

// Registered full type name of a service object ("Velmora.Assets.AssetsService"),
// or its C++ name when the running registry does not know the type.
std::string ServiceTypeName(const ICoreServiceBase& service);

// A synchronous service. OnInitialize runs once per initialization; when it
// throws, the service stays uninitialized and the error reaches the caller.
// Abstract, like every service base: the registry never creates one itself.
class CoreService : public virtual ICoreService {
public:
    ~CoreService() override = 0;
    bool IsInitialized() const override { return isInitialized_; }
    void Initialize() override;
    void Deinitialize() override;

protected:
    virtual void OnInitialize() {}
    virtual void OnDeinitialize() {}

private:
    bool isInitialized_ = false;
};

inline CoreService::~CoreService() = default;

}  // namespace velmora::registry
