#pragma once
// Internal to the object mapper: included by serialization/json_serializer.h
// after its public declarations (include that header, not this one).
// Scalars as JSON text and back, and the mapper's messages.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::serialization::detail {

void AppendKey(std::string& out, std::string_view key);
void AppendString(std::string& out, std::string_view text);
void AppendBool(std::string& out, bool v);
void AppendInteger(std::string& out, std::int64_t v);
void AppendUnsigned(std::string& out, std::uint64_t v);
// The formatter's general text; NaN and infinities quoted unless `inQuotes`.
void AppendDouble(std::string& out, double v, bool single, bool inQuotes = false);
void AppendDateTime(std::string& out, JsonDateTime v);
void AppendTimeSpan(std::string& out, JsonTimeSpan v);
// Text to value; false when the text does not convert.
bool ParseBool(std::string_view text, bool& v);
bool ParseInteger(std::string_view text, std::int64_t& v);
bool ParseUnsigned(std::string_view text, std::uint64_t& v);
bool ParseDouble(std::string_view text, double& v);
bool ParseFloat(std::string_view text, float& v);
bool ParseChar(std::string_view text, char16_t& v);
bool ParseDateTime(std::string_view text, JsonDateTime& v);
bool ParseTimeSpan(std::string_view text, JsonTimeSpan& v);

void LogError(std::string_view message);
// One read of an object from a tree: inside it (nested reads included) the
// first kMaxReadErrors errors are logged, the rest counted and reported in
// one line when the outermost read ends.
class ReadErrorScope {
public:
    static constexpr std::size_t kMaxReadErrors = 10;
    ReadErrorScope();
    ~ReadErrorScope();
    ReadErrorScope(const ReadErrorScope&) = delete;
    ReadErrorScope& operator=(const ReadErrorScope&) = delete;
};
// "Can't parse and match type for field: {0} with value '{1}'"
void LogConversionError(std::string_view field, std::string_view text);
// Json::LastReadErrorLines; cleared when a text is parsed for a read.
std::size_t LastReadErrorLines();
void ClearLastReadErrorLines();
bool IsNullText(const JsonProperty& p);
std::string_view ScalarInstanceType(const PropertyTree& tree);
std::string ElementName(std::size_t index);

}  // namespace velmora::serialization::detail
