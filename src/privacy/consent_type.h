#pragma once
// Consent types (a flags value: one type or a mask of several) and the status
// of one type. Both print by name in log lines.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::privacy {

enum class ConsentType : std::int32_t {
    None = 0,
    PrivacyPolicy = 1,
    Analytics = 2,
    Profiling = 4,
    AdvertisingIdentifier = 8,
    Over16YearsOld = 16,
    All = 31,
};

enum class ConsentStatus : std::int32_t {
    Unknown = 0,
    Granted = 1,
    Denied = 2,
};

constexpr ConsentType operator|(ConsentType a, ConsentType b) {
    return static_cast<ConsentType>(static_cast<std::int32_t>(a) | static_cast<std::int32_t>(b));
}
constexpr ConsentType operator&(ConsentType a, ConsentType b) {
    return static_cast<ConsentType>(static_cast<std::int32_t>(a) & static_cast<std::int32_t>(b));
}
constexpr ConsentType operator~(ConsentType a) { return static_cast<ConsentType>(~static_cast<std::int32_t>(a)); }
constexpr ConsentType& operator|=(ConsentType& a, ConsentType b) { return a = a | b; }
constexpr ConsentType& operator&=(ConsentType& a, ConsentType b) { return a = a & b; }

// True when `mask` shares at least one bit with `types`.
constexpr bool HasAny(ConsentType mask, ConsentType types) { return (mask & types) != ConsentType::None; }
// True when every bit of `types` is in `mask` (and `types` is not None).
constexpr bool HasAll(ConsentType mask, ConsentType types) {
    return types != ConsentType::None && (mask & types) == types;
}

// The five single types, ascending.
inline constexpr std::array<ConsentType, 5> kSingleConsentTypes = {
    ConsentType::PrivacyPolicy,         ConsentType::Analytics,      ConsentType::Profiling,
    ConsentType::AdvertisingIdentifier, ConsentType::Over16YearsOld,
};

// True for exactly one of the five single types.
constexpr bool IsSingleConsentType(ConsentType type) {
    for (ConsentType t : kSingleConsentTypes)
        if (t == type) return true;
    return false;
}

// A named value prints its name ("All", "None", "Analytics"); any other mask
// prints its single types ascending, joined by ", " ("PrivacyPolicy, Analytics").
// Bits outside All print as the number that remains.
std::string ToText(ConsentType type);
std::string ToText(ConsentStatus status);

// Name of a single type or of None/All; empty for any other mask.
std::string_view ConsentTypeName(ConsentType type);

// One single type with its status.
struct ConsentState {
    ConsentType consentType = ConsentType::None;
    ConsentStatus consentStatus = ConsentStatus::Unknown;

    friend bool operator==(const ConsentState&, const ConsentState&) = default;
};

}  // namespace velmora::privacy
