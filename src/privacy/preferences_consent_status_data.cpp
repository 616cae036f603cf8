/*
 * Reads and writes consent statuses straight in the engine's preference store and keeps no copy of
 * its own. Without an engine each call logs an error, then a read gives Unknown, a write is
 * dropped and a save answers false.
 */
#include "privacy/preferences_consent_status_data.h"

#include "logging/log.h"
#include "platform/engine/engine.h"

namespace velmora::privacy {

using logging::Log;
using platform::engine::Engine;

namespace {
Engine* TheEngine() {
    Engine* engine = Engine::Instance();
    if (!engine) Log::Error("PreferencesConsentStatusData :: no engine; consent statuses are not stored.");
    return engine;
}
}  // namespace

ConsentStatus PreferencesConsentStatusData::GetConsentStatus(ConsentType consentType) const {
    Engine* engine = TheEngine();
    if (!engine) return ConsentStatus::Unknown;
    const auto value = engine->Prefs().GetInt(ConsentStatusDataUtility::GetConsentStatusPrefKey(consentType), 0);
    // Mapped case by case instead of cast: an absent key gives the default 0, and a stray number
    // such as 7 also becomes Unknown.
    switch (value) {
        case 1: return ConsentStatus::Granted;
        case 2: return ConsentStatus::Denied;
        default: return ConsentStatus::Unknown;
    }
}

void PreferencesConsentStatusData::SetConsentStatus(ConsentType consentType, ConsentStatus consentStatus) {
    // Writing does not save; SaveConsentStatuses is a separate step after the last change.
    if (Engine* engine = TheEngine())
        engine->Prefs().SetInt(ConsentStatusDataUtility::GetConsentStatusPrefKey(consentType),
                               static_cast<std::int32_t>(consentStatus));
}

Task<bool> PreferencesConsentStatusData::SaveConsentStatuses() {
    Engine* engine = TheEngine();
    return FromResult(engine != nullptr && engine->Prefs().Save());
}

}  // namespace velmora::privacy
