/*
 * Forwards each analytics call of the registry service to the one shared IFirebase object, which
 * is fetched anew for every call.
 */
#include <velmora/remote/firebase_service.h>

#include <velmora/remote/firebase_wrapper.h>

namespace velmora::remote {

namespace {
// The temporary shared_ptr ends with this statement; the reference stays valid because the wrapper
// keeps its own pointer. With no implementation registered, the exception from Instance() reaches
// the caller.
IFirebase& Impl() { return *FirebaseWrapper::Instance(); }
}  // namespace

void FirebaseService::LogEvent(const std::string& eventName) { Impl().LogEvent(eventName); }
void FirebaseService::LogEvent(const std::string& eventName, const EventParameters& parameters) {
    Impl().LogEvent(eventName, parameters);
}
void FirebaseService::LogEventOnce(const std::string& eventName) { Impl().LogEventOnce(eventName); }
void FirebaseService::SetConsent(bool hasConsent) { Impl().SetConsent(hasConsent); }
void FirebaseService::SetUserId(const std::string& userId) { Impl().SetUserId(userId); }
void FirebaseService::SetUserPropertyString(const std::string& name, const std::string& propertyString) {
    Impl().SetUserPropertyString(name, propertyString);
}
std::string FirebaseService::AppInstanceId() const { return Impl().AppInstanceId(); }
void FirebaseService::SetAppInstanceId(std::string id) { Impl().SetAppInstanceId(std::move(id)); }
void FirebaseService::OnInitialize() { Impl().Initialize(); }
// Ends the vendor core's work but does not drop the object, which the wrapper still keeps.
void FirebaseService::OnDeinitialize() { Impl().Deinitialize(); }

}  // namespace velmora::remote
