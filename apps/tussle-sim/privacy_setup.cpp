/*
 * Connects the simulated device's privacy dialog and the SDK's consent service to the timeline,
 * and maps engine languages to device locales. WatchPrivacy hooks the dialog at once, but waits
 * for the registry's initialization event before it looks up the consent service. Its callbacks
 * refer to the caller's timeline and clock, which must outlive them.
 */
#include "privacy_setup.h"

#include <utility>

#include <velmora/platform/android_sim/simulated_privacy_plugins.h>
#include <velmora/privacy/consent_service_interface.h>
#include <velmora/registry/core.h>

namespace tussle_sim {

using namespace velmora;
using platform::android_sim::SimulatedPrivacyPopupClass;

std::string DeviceLocaleFor(const std::string& languageName) {
    // Hebrew and Indonesian use "iw" and "in", the old language codes that Java kept.
    static const std::pair<const char*, const char*> locales[] = {
        {"English", "en_US"},  {"German", "de_DE"},     {"Turkish", "tr_TR"},    {"French", "fr_FR"},
        {"Spanish", "es_ES"},  {"Italian", "it_IT"},    {"Portuguese", "pt_BR"}, {"Russian", "ru_RU"},
        {"Japanese", "ja_JP"}, {"Korean", "ko_KR"},     {"Dutch", "nl_NL"},      {"Polish", "pl_PL"},
        {"Hebrew", "iw_IL"},   {"Indonesian", "in_ID"},
    };
    for (const auto& [name, locale] : locales)
        if (languageName == name) return locale;
    return "en_US";
}

void RegisterPrivacyPlugins() { platform::android_sim::RegisterSimulatedPrivacyPlugins(); }

std::shared_ptr<void> WatchPrivacy(platform::android_sim::SimulatedAndroidRuntime& runtime, Timeline& timeline,
                                   const platform::engine::Clock& clock) {
    if (auto popup = std::dynamic_pointer_cast<SimulatedPrivacyPopupClass>(
            runtime.FindSimulatedClass(SimulatedPrivacyPopupClass::kClassName)))
        popup->SetOnShown([&timeline, &clock](const SimulatedPrivacyPopupClass::Dialog& d) {
            timeline.Add(clock.time, "android",
                         "privacy popup \"" + d.title + "\" shown: terms " + d.termsUrl + ", privacy " + d.privacyUrl);
        });
    auto token = std::make_shared<ScopedSubscription>();
    // The start callback holds the token weakly, so it does not keep the subscription alive. Once
    // the caller drops the returned token, lock() gives null and no consent subscription is made.
    std::weak_ptr<ScopedSubscription> weak = token;
    auto started = std::make_shared<ScopedSubscription>(
        registry::Core::InitializationSucceeded().Subscribe([weak, &timeline, &clock] {
            auto consent = registry::Core::GetService<privacy::IConsentService>();
            auto slot = weak.lock();
            if (!consent || !slot) return;
            *slot = consent->ConsentStatusChanged().Subscribe(
                [&timeline, &clock](privacy::ConsentType type, privacy::ConsentStatus status) {
                    timeline.Add(clock.time, "consent", ToText(type) + " " + ToText(status));
                });
        }));
    // Members are destroyed in reverse order: `started` ends first, so no start event can fill
    // `consent` while it is being released.
    struct Tokens {
        std::shared_ptr<ScopedSubscription> consent, started;
    };
    return std::make_shared<Tokens>(Tokens{token, started});
}

}  // namespace tussle_sim
