#pragma once
// The vendor core: analytics events, user id and properties, the collection
// consent and the app instance id. Main thread.
#include <any>
#include <map>
#include <string>

namespace velmora::remote {

// Event parameters by name. Values of type std::int32_t, std::string (or a
// C string), bool, float, double and std::int64_t are sent; any other value
// is left out.
using EventParameters = std::map<std::string, std::any>;

class IFirebase {
public:
    virtual ~IFirebase() = default;
    virtual void LogEvent(const std::string& eventName) = 0;
    virtual void LogEvent(const std::string& eventName, const EventParameters& parameters) = 0;
    // Sends the event once per installation (preference "event_<name>_tracked").
    virtual void LogEventOnce(const std::string& eventName) = 0;
    virtual void SetConsent(bool hasConsent) = 0;
    virtual void SetUserId(const std::string& userId) = 0;
    virtual void SetUserPropertyString(const std::string& name, const std::string& propertyString) = 0;
    virtual std::string AppInstanceId() const = 0;
    virtual void SetAppInstanceId(std::string id) = 0;
    virtual bool IsInitialized() const = 0;
    virtual void Initialize() = 0;
    virtual void Deinitialize() = 0;
};

}  // namespace velmora::remote
