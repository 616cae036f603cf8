#pragma once
// Internal to the object mapper: included by serialization/json_serializer.h
// after its public declarations (include that header, not this one).
// What kind of value a type is, and the mapper's templates declared ahead.
#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace velmora::serialization::detail {

template <class V>
struct IsOptional : std::false_type {};
template <class V>
struct IsOptional<std::optional<V>> : std::true_type {};
template <class V>
struct IsUniquePtr : std::false_type {};
template <class V, class D>
struct IsUniquePtr<std::unique_ptr<V, D>> : std::true_type {};
template <class V>
struct IsSharedPtr : std::false_type {};
template <class V>
struct IsSharedPtr<std::shared_ptr<V>> : std::true_type {};
template <class V>
struct IsStdArray : std::false_type {};
template <class V, std::size_t N>
struct IsStdArray<std::array<V, N>> : std::true_type {};
template <class V>
struct IsSysTime : std::false_type {};
template <class D>
struct IsSysTime<std::chrono::sys_time<D>> : std::true_type {};
template <class V>
struct IsDuration : std::false_type {};
template <class R, class P>
struct IsDuration<std::chrono::duration<R, P>> : std::true_type {};

template <class V>
concept MapLike = requires {
    typename V::key_type;
    typename V::mapped_type;
}
&&requires(const V& m) { m.begin(); };
template <class V>
concept ListLike = !std::is_convertible_v<const V&, std::string_view> && requires(V & v, typename V::value_type e) {
    v.begin();
    v.end();
    v.push_back(std::move(e));
};
template <class V>
concept Number = std::is_arithmetic_v<V> && !std::is_same_v<V, bool> && !std::is_same_v<V, char16_t> &&
                 !std::is_same_v<V, char> && !std::is_same_v<V, wchar_t> && !std::is_same_v<V, char8_t> &&
                 !std::is_same_v<V, char32_t>;
template <class V>
concept Custom = JsonCustom<V>;

template <class V>
void WriteValue(JsonSerializationArgs& a, const V& v, const JsonFieldInfo* field, bool encodeType = false);
template <class V>
void WriteObject(JsonSerializationArgs& a, const V& v, bool encodeType);
// Converts scalar text; false (value unchanged) when it does not convert.
template <class V>
bool ParseScalar(const JsonProperty& p, V& out);
// Sets `out` from a scalar member; logs under `name` when it does not convert.
template <class V>
void ReadScalar(const JsonProperty& p, V& out, std::string_view name);
template <class V>
void ReadTree(const PropertyTree& tree, V& out);
template <class V>
void ReadObjectFields(const PropertyTree& tree, V& out);
template <class V>
void ReadList(const PropertyTree& tree, V& out);
inline void WriteObjectBody(JsonSerializationArgs& a, const void* object, const JsonTypeDescription& d,
                            bool encodeType);
void ReadFieldsByDescription(const PropertyTree& tree, void* object, const JsonTypeDescription& d);
inline void JsonParserAppend(std::string& out, const PropertyTree& tree) { JsonParser::AppendJson(out, tree); }

}  // namespace velmora::serialization::detail
