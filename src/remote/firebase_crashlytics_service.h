#pragma once
// Crash reports: custom keys, log messages, the user id, handled errors and
// the collection switch. Main thread.
#include <cstdint>
#include <exception>
#include <string>

#include <velmora/registry/core_service.h>

namespace velmora::remote {

class IFirebaseCrashlyticsService : public virtual registry::ICoreService {
public:
    static constexpr const char* kTypeName = "Velmora.Firebase.IFirebaseCrashlyticsService, Firebase";

    virtual void SetCustomKey(const std::string& key, const std::string& value) = 0;
    virtual void SetCustomKey(const std::string& key, std::int32_t value) = 0;
    virtual void SetCustomKey(const std::string& key, float value) = 0;
    virtual void SetCustomKey(const std::string& key, bool value) = 0;
    virtual void LogMessage(const std::string& message) = 0;
    virtual void SetUserId(const std::string& identifier) = 0;
    virtual void LogException(const std::exception& exception) = 0;
    virtual void SetCrashlyticsCollectionEnabled(bool enabled) = 0;

    // Keeps a string literal from choosing the bool form.
    void SetCustomKey(const std::string& key, const char* value) { SetCustomKey(key, std::string(value ? value : "")); }
};

}  // namespace velmora::remote
