#pragma once
// The game's languages. The names are the column headers of the
// translation table and the stored override value.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::localization {

enum class Language : std::int32_t {
    English = 0,
    French = 1,
    German = 2,
    Italian = 3,
    Spanish = 4,
    Russian = 5,
    Turkish = 6,
    ChineseS = 7,
    Korean = 8,
    Japanese = 9,
    BrazilianP = 10,
};

inline constexpr int kLanguageCount = 11;

// "English", "ChineseS", ...; "English" for a value outside the list.
std::string_view LanguageName(Language language);
// The language of exactly that name (case-sensitive), or nothing.
std::optional<Language> FindLanguage(std::string_view name);
// All names in value order.
std::vector<std::string> LanguageNames();
// Russian, Chinese, Korean and Japanese use the second font set.
bool UsesAsianRussianFont(Language language);
// The device language as the engine names it ("Portuguese", "Chinese
// (Traditional)", ...) mapped to a game language; English when unknown.
Language LanguageFromSystemLanguage(std::string_view systemLanguage);

std::string ToText(Language language);

}  // namespace velmora::localization
