/*
 * The letter-case choices that TextUtility::ToCase switches on, with fixed values.
 */
#pragma once
#include <cstdint>

namespace velmora::localization {

enum class TextCaseFormat : std::int32_t { Raw = 0, UpperCase = 1, LowerCase = 2, SentenceCase = 3, TitleCase = 4 };

}  // namespace velmora::localization
