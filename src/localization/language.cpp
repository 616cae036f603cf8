/*
 * Converts between language values, their table names and the engine's names for the device
 * language. The numeric value is the common key: it indexes the name array and picks a bit in the
 * font mask, so the enum, the count and both of these have to change together. Unknown input ends
 * in English, except in FindLanguage, which reports it as nothing.
 */
#include <velmora/localization/language.h>

#include <array>
#include <utility>

namespace velmora::localization {

namespace {

// Order must follow the enum values, because the index is cast straight to Language and back.
constexpr std::array<std::string_view, kLanguageCount> kNames = {
    "English", "French",   "German", "Italian",  "Spanish",    "Russian",
    "Turkish", "ChineseS", "Korean", "Japanese", "BrazilianP",
};

}  // namespace

std::string_view LanguageName(Language language) {
    const auto i = static_cast<std::int32_t>(language);
    return i >= 0 && i < kLanguageCount ? kNames[static_cast<std::size_t>(i)] : kNames[0];
}

std::optional<Language> FindLanguage(std::string_view name) {
    for (std::size_t i = 0; i < kNames.size(); ++i)
        if (kNames[i] == name) return static_cast<Language>(i);
    return std::nullopt;
}

std::vector<std::string> LanguageNames() { return {kNames.begin(), kNames.end()}; }

bool UsesAsianRussianFont(Language language) {
    // 0x3A0 has bits 5, 7, 8 and 9 set: Russian, ChineseS, Korean and Japanese. The unsigned cast
    // turns negative values into large ones, so the one check below 32 also keeps the shift
    // defined.
    const auto i = static_cast<std::uint32_t>(language);
    return i < 32 && ((0x3A0u >> i) & 1u) != 0;
}

Language LanguageFromSystemLanguage(std::string_view systemLanguage) {
    static constexpr std::pair<std::string_view, Language> kMap[] = {
        {"Chinese", Language::ChineseS},
        {"ChineseSimplified", Language::ChineseS},
        {"ChineseTraditional", Language::ChineseS},
        {"Chinese (Simplified)", Language::ChineseS},
        {"Chinese (Traditional)", Language::ChineseS},
        {"French", Language::French},
        {"German", Language::German},
        {"Italian", Language::Italian},
        {"Japanese", Language::Japanese},
        {"Korean", Language::Korean},
        {"Portuguese", Language::BrazilianP},
        {"Russian", Language::Russian},
        {"Spanish", Language::Spanish},
        {"Turkish", Language::Turkish},
    };
    // Exact, case-sensitive match; "English" has no entry and reaches the final return.
    for (const auto& [name, language] : kMap)
        if (name == systemLanguage) return language;
    return Language::English;
}

std::string ToText(Language language) { return std::string(LanguageName(language)); }

}  // namespace velmora::localization
