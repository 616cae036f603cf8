/*
 * Keeps the process-wide culture and region and fills them from the device's Java locale.
 * Initialize reads country and language through the Android runtime, checks both against ICU and
 * stores what passes. Without a runtime or a locale object, ICU's default locale supplies the
 * values instead. The same lookups serve both paths, so a stored result has a known language and a
 * current territory, or is one of the fixed fallbacks.
 */
#include <velmora/remote/system_locale_provider.h>

#include <unicode/uloc.h>
#include <unicode/uregion.h>

#include <cctype>
#include <exception>
#include <memory>

#include <velmora/logging/log.h>
#include <velmora/platform/android/android_runtime.h>
#include <velmora/platform/android/java_class.h>
#include <velmora/platform/engine/engine.h>
#include <velmora/support/errors.h>

namespace velmora::remote {

using logging::Log;

namespace {

std::string Lower(std::string_view s) {
    std::string out(s);
    // The cast matters: std::tolower is undefined for negative char values other than EOF.
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}
std::string Upper(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}
// Both bounds are inclusive, so a minimum of 2 also turns away the empty string.
bool Letters(std::string_view s, std::size_t min, std::size_t max) {
    if (s.size() < min || s.size() > max) return false;
    for (char c : s)
        if (!std::isalpha(static_cast<unsigned char>(c))) return false;
    return true;
}

// A language ICU lists among the ISO 639 codes (two letters, plus the
// three-letter codes of languages without one).
bool KnownLanguage(const std::string& language) {
    if (!Letters(language, 2, 3)) return false;
    // ICU ends the list with a null pointer. The comparison is case-sensitive, so callers pass
    // lower case, as FindCulture does.
    for (const char* const* list = uloc_getISOLanguages(); list && *list; ++list)
        if (language == *list) return true;
    return false;
}

// The language or country of ICU's default locale ("" when it has none).
std::string DefaultLocalePart(int32_t (*part)(const char*, char*, int32_t, UErrorCode*)) {
    char buffer[ULOC_FULLNAME_CAPACITY];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = part(uloc_getDefault(), buffer, sizeof buffer, &status);
    // A result that exactly fills the buffer has no terminator and counts as absent, like a
    // failure or an empty part.
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || length <= 0) return {};
    return std::string(buffer, static_cast<std::size_t>(length));
}

// The region is read from ICU when a State is built, while the culture stays invariant until
// something sets it.
struct State {
    Culture culture;  // invariant
    Region region = SystemLocaleProvider::CurrentRegion();
};
State& TheState() {
    static State state;
    return state;
}

}  // namespace

std::string Culture::Name() const {
    if (IsInvariant()) return {};
    return country.empty() ? language : language + "-" + country;
}

// Refers into the shared state: a later set or Reset changes what it reads, so copy the value to
// keep it.
const Culture& SystemLocaleProvider::CultureInfo() { return TheState().culture; }
void SystemLocaleProvider::SetCultureInfo(Culture culture) { TheState().culture = std::move(culture); }
const Region& SystemLocaleProvider::RegionInfo() { return TheState().region; }
void SystemLocaleProvider::SetRegionInfo(Region region) { TheState().region = std::move(region); }

// Builds a fresh State, which reads the region from ICU again.
void SystemLocaleProvider::Reset() { TheState() = State{}; }

std::string SystemLocaleProvider::CurrentLanguageCode(std::string_view code) {
    // Lowering first lets "IW" match below and come back as "he".
    std::string lower = Lower(code);
    if (lower == "iw") return "he";
    if (lower == "in") return "id";
    if (lower == "ji") return "yi";
    return lower;
}

std::optional<Region> SystemLocaleProvider::FindRegion(std::string_view countryCode) {
    // Keeps numeric area codes such as "419" and three-letter codes away from ICU's lookup, which
    // would accept other forms than a two-letter country.
    if (!Letters(countryCode, 2, 2)) return std::nullopt;
    const std::string code = Upper(countryCode);
    UErrorCode status = U_ZERO_ERROR;
    const URegion* region = uregion_getRegionFromCode(code.c_str(), &status);
    if (U_FAILURE(status) || !region) return std::nullopt;
    // Deprecated codes resolve to their successors; only a current territory
    // under its own code counts.
    if (uregion_getType(region) != URGN_TERRITORY || code != uregion_getRegionCode(region)) return std::nullopt;
    return Region{code};
}

// For example, "iw" with "il" becomes "he" and "IL", whose Name() is "he-IL".
std::optional<Culture> SystemLocaleProvider::FindCulture(std::string_view language, std::string_view country) {
    const std::string lang = CurrentLanguageCode(language);
    if (!KnownLanguage(lang)) return std::nullopt;
    if (country.empty()) return Culture{lang, {}};
    auto region = FindRegion(country);
    // A bad country fails the whole lookup; callers that can do without it ask again with the
    // language alone.
    if (!region) return std::nullopt;
    return Culture{lang, region->code};
}

Culture SystemLocaleProvider::CurrentCulture() {
    const std::string language = DefaultLocalePart(uloc_getLanguage);
    // Tries language with country, then language alone, then settles for the invariant culture.
    if (auto c = FindCulture(language, DefaultLocalePart(uloc_getCountry))) return *c;
    if (auto c = FindCulture(language)) return *c;
    return Culture{};
}

Region SystemLocaleProvider::CurrentRegion() {
    if (auto r = FindRegion(DefaultLocalePart(uloc_getCountry))) return *r;
    return Region{"US"};
}

void SystemLocaleProvider::Initialize() {
    auto* runtime = platform::android::AndroidRuntime::CurrentOrNull();
    // Declared outside the try block so that the handler can release it too.
    platform::android::JavaObject locale;
    try {
        if (runtime) {
            platform::android::JavaClass localeClass(*runtime, LocaleClassName);
            locale = localeClass.CallStatic<platform::android::JavaObject>(
                platform::android::JavaMember("getDefault").Returning(LocaleClassName));
            localeClass.Dispose();
        }
        if (!locale) {
            SetCultureInfo(CurrentCulture());
            SetRegionInfo(CurrentRegion());
            return;
        }
        // Both strings are read before the Java object is disposed. All Java calls come before the
        // first setter, so one that fails leaves culture and region as they were.
        const std::string country = locale.Call<std::string>("getCountry");
        const std::string language = CurrentLanguageCode(locale.Call<std::string>("getLanguage"));
        locale.Dispose();
        auto region = FindRegion(country);
        // Set independently of the language: an unknown language still gets the device's region.
        SetRegionInfo(region ? *region : CurrentRegion());
        // For "es" with "419", the country is no two-letter code, so the culture becomes "es" and
        // the region comes from CurrentRegion().
        if (auto culture = FindCulture(language, country))
            SetCultureInfo(*culture);
        else if (auto languageOnly = FindCulture(language))
            SetCultureInfo(*languageOnly);
        else
            Log::WarningFormat("{0} :: {1} unknown device language '{2}'; keeping culture '{3}'.",
                               "SystemLocaleProvider", "Initialize", language, CultureInfo().Name());
    } catch (...) {
        locale.Dispose();
        Log::WarningFormat("{0} :: {1} could not read the device locale: {2}", "SystemLocaleProvider", "Initialize",
                           DescribeException(std::current_exception()));
    }
}

void SystemLocaleProvider::RegisterRunOnLoad(platform::engine::Engine& engine) {
    // The hook captures nothing, because Initialize works on process-wide state only.
    engine.RegisterRunOnLoad(platform::engine::RunOnLoadPhase::ProcessStart, "SystemLocaleProvider.Initialize",
                             [] { Initialize(); });
}

}  // namespace velmora::remote
