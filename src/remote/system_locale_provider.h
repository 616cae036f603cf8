#pragma once
// The device's locale, read once when the app loads from "java.util.Locale"
// ("getDefault", then "getCountry" and "getLanguage"). Cultures and regions
// are checked against ICU's data; an unknown country falls back to the
// runtime's current region, a language and country that form no culture to
// the language alone, and a language ICU does not know keeps the culture
// as it was (initially the invariant culture). Legacy language codes read as
// their current ones ("iw" he, "in" id, "ji" yi). Never throws.
#include <optional>
#include <string>
#include <string_view>

namespace velmora::platform::engine {
class Engine;
}

namespace velmora::remote {

// A culture: a language, optionally with a country. Empty: the invariant culture.
struct Culture {
    std::string language;  // "de"
    std::string country;   // "AT" (may be empty)

    bool IsInvariant() const { return language.empty(); }
    // "de-AT", "de", "" for the invariant culture.
    std::string Name() const;
    // "de"; "iv" for the invariant culture.
    std::string TwoLetterISOLanguageName() const { return IsInvariant() ? "iv" : language; }
    friend bool operator==(const Culture&, const Culture&) = default;
};

struct Region {
    std::string code;  // "AT"
    std::string Name() const { return code; }
    std::string TwoLetterISORegionName() const { return code; }
    friend bool operator==(const Region&, const Region&) = default;
};

class SystemLocaleProvider {
public:
    static constexpr const char* LocaleClassName = "java.util.Locale";

    // Process-wide; main thread.
    static const Culture& CultureInfo();
    static void SetCultureInfo(Culture culture);
    static const Region& RegionInfo();
    static void SetRegionInfo(Region region);

    // Reads the Android default locale (see the header comment).
    static void Initialize();
    // Registers Initialize as a run-on-load hook of the engine.
    static void RegisterRunOnLoad(platform::engine::Engine& engine);
    // Back to the invariant culture and the runtime's region (tests).
    static void Reset();

    // The culture named language + "-" + country (or the language alone when
    // the country is empty); nullopt when ICU knows no such culture.
    static std::optional<Culture> FindCulture(std::string_view language, std::string_view country = {});
    // The region of a two-letter country code; nullopt for an unknown or empty code.
    static std::optional<Region> FindRegion(std::string_view countryCode);
    // The runtime's own culture and region (from the process locale); the
    // region is "US" when the process locale names none.
    static Culture CurrentCulture();
    static Region CurrentRegion();
    // "iw" -> "he", "in" -> "id", "ji" -> "yi", lower case; others unchanged.
    static std::string CurrentLanguageCode(std::string_view code);
};

}  // namespace velmora::remote
