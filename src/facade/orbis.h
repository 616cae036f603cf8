#pragma once
// The game's single entry point for ads and publisher services: a
// process-wide singleton on a persistent scene object. This part holds the
// local property list and the parameter look-ups every ad component uses.
//
//   Orbis::GetParameter("INTERSTITIAL_ADS_INTERVAL")  // remote first, then local
//
// Main thread only.
#include <string>
#include <string_view>

#include "facade/property_list.h"
#include "platform/engine/game_object.h"

namespace velmora::facade {

class Orbis : public platform::engine::Behaviour {
public:
    // The text resource holding the local configuration.
    static constexpr const char* kLocalConfigurationPath = "Android/AndroidConfiguration";

    // The singleton, or nullptr; never creates one.
    static Orbis* Current();
    // Set once the singleton's object was destroyed; permanent.
    static bool WasDestroyed();

    // The local configuration's value for `key`, or "" (also when the facade
    // was destroyed or has no configuration).
    static std::string GetLocalParameter(const std::string& key);
    // The remote table's value when the remote-config service is registered,
    // its table is loaded and holds the key; otherwise "".
    static std::string GetRemoteParameter(const std::string& key);
    // The remote value when not empty, else the local one.
    static std::string GetParameter(const std::string& key);
    // The local "appId", or "".
    static std::string GetAppId();

    // Reads kLocalConfigurationPath from the engine's resources (XML or
    // binary list). A missing or unreadable list leaves the configuration
    // empty and logs an error; false then.
    bool LoadLocalConfiguration();
    // Installs the local configuration from property-list data (XML text or
    // a binary list); same rules as LoadLocalConfiguration.
    bool SetLocalConfiguration(std::string_view propertyList);
    const PropertyListValues& Configuration() const { return configuration_; }

    // Forgets the singleton and the destroyed flag (tests only).
    static void ResetForTests();

protected:
    void Awake() override;
    void OnDestroy() override;

private:
    PropertyListValues configuration_;
};

}  // namespace velmora::facade
