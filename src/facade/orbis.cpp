#include "facade/orbis.h"

#include "logging/log.h"
#include "platform/engine/engine.h"
#include "platform/engine/resources.h"
#include "registry/core.h"
#include "remote/firebase_remote_config_service.h"

namespace velmora::facade {
namespace {

using logging::Log;

Orbis* instance = nullptr;
bool wasDestroyed = false;

}  // namespace

Orbis* Orbis::Current() { return wasDestroyed ? nullptr : instance; }

bool Orbis::WasDestroyed() { return wasDestroyed; }

void Orbis::ResetForTests() {
    instance = nullptr;
    wasDestroyed = false;
}

void Orbis::Awake() {
    if (!instance && !wasDestroyed) instance = this;
}

void Orbis::OnDestroy() {
    if (instance != this) return;
    instance = nullptr;
    wasDestroyed = true;
}

std::string Orbis::GetLocalParameter(const std::string& key) {
    const Orbis* orbis = Current();
    if (!orbis) return {};
    auto it = orbis->configuration_.find(key);
    return it == orbis->configuration_.end() ? std::string() : it->second;
}

std::string Orbis::GetRemoteParameter(const std::string& key) {
    if (wasDestroyed) return {};
    auto remote = registry::Core::GetService<remote::IFirebaseRemoteConfigService>();
    if (!remote || !remote->IsRemoteConfigLoaded()) return {};
    const auto& table = remote->RemoteConfig();
    auto it = table.find(key);
    return it == table.end() ? std::string() : it->second;
}

std::string Orbis::GetParameter(const std::string& key) {
    std::string value = GetRemoteParameter(key);
    return value.empty() ? GetLocalParameter(key) : value;
}

std::string Orbis::GetAppId() { return GetLocalParameter("appId"); }

bool Orbis::LoadLocalConfiguration() {
    auto bytes = GetEngine().GetResources().LoadBytes(kLocalConfigurationPath);
    if (!bytes) {
        configuration_.clear();
        Log::ErrorFormat("Orbis :: LoadConfiguration :: {0} not found", kLocalConfigurationPath);
        return false;
    }
    return SetLocalConfiguration(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

bool Orbis::SetLocalConfiguration(std::string_view propertyList) {
    auto result = ReadPropertyList(propertyList);
    configuration_ = std::move(result.values);
    if (!result.Ok()) {
        Log::ErrorFormat("Orbis :: LoadConfiguration :: Can't read {0} :: {1}", kLocalConfigurationPath,
                         result.error);
        return false;
    }
    return true;
}

}  // namespace velmora::facade
