/*
 * Stores each consent status as an integer in the engine's preferences, one key per type, and maps
 * it back on reading. SetConsentStatus only sets the value; SaveConsentStatuses is the call that
 * asks the store to save, so it belongs after a group of changes. Without an engine, reads give
 * Unknown, writes are dropped and a save answers false.
 */
#include <velmora/privacy/preferences_consent_status_data.h>

#include <velmora/logging/log.h>
#include <velmora/platform/engine/engine.h>

namespace velmora::privacy {

using logging::Log;
using platform::engine::Engine;

namespace {
Engine* TheEngine() {
    Engine* engine = Engine::Instance();
    if (!engine) Log::Error("PreferencesConsentStatusData :: no engine; consent statuses are not stored.");
    return engine;
}

// Statuses are read every frame: the single types' keys are built once.
template <typename Use>
auto WithPrefKey(ConsentType type, Use use) {
    // The order must match the indices in the switch below: Analytics is second here and uses
    // keys[1].
    static const std::string keys[] = {
        ConsentStatusDataUtility::GetConsentStatusPrefKey(ConsentType::PrivacyPolicy),
        ConsentStatusDataUtility::GetConsentStatusPrefKey(ConsentType::Analytics),
        ConsentStatusDataUtility::GetConsentStatusPrefKey(ConsentType::Profiling),
        ConsentStatusDataUtility::GetConsentStatusPrefKey(ConsentType::AdvertisingIdentifier),
        ConsentStatusDataUtility::GetConsentStatusPrefKey(ConsentType::Over16YearsOld),
    };
    switch (type) {
        case ConsentType::PrivacyPolicy: return use(keys[0]);
        case ConsentType::Analytics: return use(keys[1]);
        case ConsentType::Profiling: return use(keys[2]);
        case ConsentType::AdvertisingIdentifier: return use(keys[3]);
        case ConsentType::Over16YearsOld: return use(keys[4]);
        // Values without a slot above, such as a combination of types, get their key built on the
        // spot.
        default: return use(ConsentStatusDataUtility::GetConsentStatusPrefKey(type));
    }
}
}  // namespace

ConsentStatus PreferencesConsentStatusData::GetConsentStatus(ConsentType consentType) const {
    Engine* engine = TheEngine();
    if (!engine) return ConsentStatus::Unknown;
    // The default 0 makes a type that was never stored read as Unknown, as does an unexpected
    // value such as 3.
    const auto value = WithPrefKey(consentType, [&](const std::string& key) { return engine->Prefs().GetInt(key, 0); });
    switch (value) {
        case 1: return ConsentStatus::Granted;
        case 2: return ConsentStatus::Denied;
        default: return ConsentStatus::Unknown;
    }
}

void PreferencesConsentStatusData::SetConsentStatus(ConsentType consentType, ConsentStatus consentStatus) {
    if (Engine* engine = TheEngine())
        engine->Prefs().SetInt(ConsentStatusDataUtility::GetConsentStatusPrefKey(consentType),
                               static_cast<std::int32_t>(consentStatus));
}

Task<bool> PreferencesConsentStatusData::SaveConsentStatuses() {
    Engine* engine = TheEngine();
    // The null check comes first, so Save is reached only with an engine.
    return FromResult(engine != nullptr && engine->Prefs().Save());
}

}  // namespace velmora::privacy
