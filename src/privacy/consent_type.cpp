/*
 * Turns consent types and statuses into log text. ToText tries ConsentTypeName for an exact name
 * first, and spells out the mask bit by bit only when that comes back empty.
 */
#include <velmora/privacy/consent_type.h>

namespace velmora::privacy {

std::string_view ConsentTypeName(ConsentType type) {
    switch (type) {
        case ConsentType::None: return "None";
        case ConsentType::PrivacyPolicy: return "PrivacyPolicy";
        case ConsentType::Analytics: return "Analytics";
        case ConsentType::Profiling: return "Profiling";
        case ConsentType::AdvertisingIdentifier: return "AdvertisingIdentifier";
        case ConsentType::Over16YearsOld: return "Over16YearsOld";
        case ConsentType::All: return "All";
    }
    // Combined masks and unknown bits end up here; the empty name is what sends ToText on to its
    // loop.
    return {};
}

std::string ToText(ConsentType type) {
    if (auto name = ConsentTypeName(type); !name.empty()) return std::string(name);
    std::string out;
    for (ConsentType single : kSingleConsentTypes) {
        if (!HasAny(type, single)) continue;
        if (!out.empty()) out += ", ";
        out += ConsentTypeName(single);
    }
    // Keeps unknown bits visible instead of dropping them: 40 is 8 + 32, so it prints
    // "AdvertisingIdentifier, 32".
    const auto rest = static_cast<std::int32_t>(type) & ~static_cast<std::int32_t>(ConsentType::All);
    if (rest != 0) {
        if (!out.empty()) out += ", ";
        out += std::to_string(rest);
    }
    return out;
}

std::string ToText(ConsentStatus status) {
    switch (status) {
        case ConsentStatus::Unknown: return "Unknown";
        case ConsentStatus::Granted: return "Granted";
        case ConsentStatus::Denied: return "Denied";
    }
    // A value outside the enum, such as 7, prints as its number.
    return std::to_string(static_cast<std::int32_t>(status));
}

}  // namespace velmora::privacy
