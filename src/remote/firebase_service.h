#pragma once
// The analytics registry service. Holds no state: every member goes to the
// process-wide vendor core (FirebaseWrapper), which the remote-config
// start-up handler may have initialized already. Main thread.
#include <velmora/registry/core_service.h>
#include <velmora/remote/firebase.h>
#include <velmora/remote/firebase_service_interface.h>

namespace velmora::remote {

class FirebaseService : public registry::CoreService, public virtual IFirebaseService {
public:
    // Names the concrete class, while the interface's constant of the same name is hidden by this
    // one.
    static constexpr const char* kTypeName = "Velmora.Firebase.FirebaseService, Firebase";

    void LogEvent(const std::string& eventName) override;
    void LogEvent(const std::string& eventName, const EventParameters& parameters) override;
    void LogEventOnce(const std::string& eventName) override;
    void SetConsent(bool hasConsent) override;
    void SetUserId(const std::string& userId) override;
    void SetUserPropertyString(const std::string& name, const std::string& propertyString) override;
    std::string AppInstanceId() const override;
    void SetAppInstanceId(std::string id) override;

protected:
    // Protected, so code holding a FirebaseService cannot start or stop the shared core through
    // it.
    void OnInitialize() override;
    void OnDeinitialize() override;
};

}  // namespace velmora::remote
