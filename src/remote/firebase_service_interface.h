/*
 * Gives registry users one contract for logging events, setting consent and user identity, and
 * reading or replacing the app instance id.
 */
#pragma once
// The interface of FirebaseService (firebase_service.h holds the implementation).
#include <velmora/registry/core_service.h>
#include <velmora/remote/firebase.h>

namespace velmora::remote {

class IFirebaseService : public virtual registry::ICoreService {
public:
    // The identifying name under which RemoteCatalogue registers the interface; the implementing
    // class has its own.
    static constexpr const char* kTypeName = "Velmora.Firebase.IFirebaseService, Firebase";

    virtual void LogEvent(const std::string& eventName) = 0;
    virtual void LogEvent(const std::string& eventName, const EventParameters& parameters) = 0;
    virtual void LogEventOnce(const std::string& eventName) = 0;
    virtual void SetConsent(bool hasConsent) = 0;
    virtual void SetUserId(const std::string& userId) = 0;
    virtual void SetUserPropertyString(const std::string& name, const std::string& propertyString) = 0;
    virtual std::string AppInstanceId() const = 0;
    // Taken by value, so a caller can move its string in.
    virtual void SetAppInstanceId(std::string id) = 0;
};

}  // namespace velmora::remote
