#pragma once
// The object mapper: described C++ types to JSON text and back.
//
// Value kinds: bool, char16_t (a UTF-16 character), every integer and
// floating type, std::string, std::optional<std::string> (a string that may
// be null), enumerations, std::chrono::sys_time (date-time) and durations
// (time spans), std::vector (lists), std::array (arrays; nested arrays are
// multi-dimensional), std::map / std::unordered_map (dictionaries), described
// classes, std::optional / std::unique_ptr / std::shared_ptr of any of these
// (null when empty; an abstract pointee is written with "core_InstanceType"),
// std::shared_ptr<PropertyTree> and ICustomJsonSerialization.
//
// Reading goes through the property tree: malformed text raises
// InvalidJsonFormatException; a member that does not convert to its field is
// logged ("Can't parse and match type for field: ...") and the field gets its
// zero value; unknown members are ignored and missing ones keep their value.
// The text null (also the string "null") empties a field.
//
// Scalar text is that of the invariant culture: numbers as the formatter's
// "{0}" (1E+17, 0.0001, 1E-05; NaN and infinities quoted), read with every
// number style (a value beyond the range reads as infinity, below it as
// zero); dates written yyyy-MM-ddTHH:mm:ss and read in the general formats
// (01/02/2020 03:04:05, 2020-1-2, 2 Jan 2020, RFC 1123, ISO with an offset);
// time spans written [-][d.]hh:mm:ss[.fffffff] and read also as d:hh:mm:ss.
#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include <velmora/serialization/json_parser.h>
#include <velmora/serialization/json_property.h>
#include <velmora/serialization/json_type_description.h>
#include <velmora/serialization/json_utility.h>
#include <velmora/serialization/property_tree.h>
#include <velmora/support/errors.h>
#include <velmora/support/type_registry.h>

namespace velmora::serialization {

// A class that writes and reads itself.
class ICustomJsonSerialization {
public:
    virtual ~ICustomJsonSerialization() = default;
    virtual std::shared_ptr<PropertyTree> Serialize() const = 0;
    virtual void Deserialize(const PropertyTree& tree) = 0;
};

// Called once an object has been read (configuration nodes finish there).
class IDeserializationCallback {
public:
    virtual ~IDeserializationCallback() = default;
    virtual void OnDeserialization(const void* sender) = 0;
};

using JsonDateTime = std::chrono::sys_seconds;
using JsonTimeSpan = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;  // 100 ns ticks

class JsonTreeWriter;

// State of one writing run.
struct JsonSerializationArgs {
    std::string builder;
    // When set, the values go into this tree instead of `builder`.
    JsonTreeWriter* tree = nullptr;
    std::string scratch;  // the text of one scalar on its way into `tree`
    // Fields carrying any of these marker kinds are skipped.
    std::vector<std::type_index> dontSerializeFieldAttributesTypes;
    // For configuration tooling: when set, currentPath follows the writer.
    const void* dataProvider = nullptr;
    std::string currentPath;

    void GoDeeper(std::string_view field);
    void GoDeeper(std::size_t index);
};

class JsonSerializer {
public:
    static constexpr const char* EncodedTypeKey = "core_InstanceType";
    static constexpr const char* EncodedValueKey = "core_InstanceValue";

    // The value as JSON text; with a non-empty key the text starts with the
    // quoted key and ":" (a key that contains a double quote is taken as
    // already quoted).
    template <class V>
    static std::string Serialize(const V& value, std::string_view key = {});
    // The fields of a described object as JSON text, without its type.
    static std::string SerializeFields(const void* object, const JsonTypeDescription& d);
};

// A class that serializes itself (ICustomJsonSerialization).
template <class V>
concept JsonCustom = std::is_base_of_v<ICustomJsonSerialization, V>;

// The scalar seen as a JsonProperty (a plain SmartProperty counts as a String).
const JsonProperty& AsJsonProperty(const SmartProperty& p, std::optional<JsonProperty>& scratch);

}  // namespace velmora::serialization

// The machinery behind the templates below; not part of the API.
#include <velmora/serialization/internal/mapper_text.h>
#include <velmora/serialization/internal/mapper_traits.h>
#include <velmora/serialization/internal/mapper_writer.h>
#include <velmora/serialization/internal/mapper_reader.h>
#include <velmora/serialization/internal/field_access.h>

namespace velmora::serialization {

template <class T>
JsonPolymorphicType JsonTypes::Entry() {
    static_assert(JsonDescribed<T> || detail::Custom<T>, "T needs a Describe function");
    JsonPolymorphicType t;
    if constexpr (JsonDescribed<T>) t.description = &DescriptionOf<T>();
    if constexpr (detail::Creatable<T>) {
        t.create = []() -> void* { return new T(); };
        t.read = [](void* o, const PropertyTree& tree) { detail::ReadTree(tree, *static_cast<T*>(o)); };
    }
    t.destroy = [](void* o) { delete static_cast<T*>(o); };
    t.write = [](const void* o, JsonSerializationArgs& args, bool encode) {
        if constexpr (JsonDescribed<T>)
            detail::WriteObjectBody(args, o, DescriptionOf<T>(), encode);
        else
            detail::WriteValue(args, *static_cast<const T*>(o), nullptr, encode);
    };
    return t;
}

template <class T>
TypeBuilder<T> JsonTypes::Declare(TypeCatalogue& catalogue) {
    static_assert(JsonDescribed<T>, "T needs a Describe function that names it");
    const std::string& name = DescriptionOf<T>().RegisteredName();
    if (name.empty())
        throw ArgumentException(std::string("JsonTypes::Declare: ") + typeid(T).name() + " has no described name");
    auto builder = catalogue.Add<T>(name);
    builder.FieldDescriptions(Entry<T>());
    return builder;
}

template <class V>
std::string JsonSerializer::Serialize(const V& value, std::string_view key) {
    JsonSerializationArgs args;
    if (!key.empty()) detail::AppendKey(args.builder, key);
    detail::WriteValue(args, value, nullptr);
    return std::move(args.builder);
}

// The static facade.
namespace Json {

template <class V>
std::string SerializeToString(const V& value, bool prettyPrint = false) {
    std::string text = JsonSerializer::Serialize(value);
    if (prettyPrint) return JsonUtility::PrettyPrintJson(text);
    return text;
}

std::shared_ptr<PropertyTree> ParseForDeserialization(std::string_view text);
void ThrowNullTree();
// The error lines the last value read on this thread logged (the fields it
// could not map, and the line saying how many more there were).
std::size_t LastReadErrorLines();

template <class V>
std::unique_ptr<V> DeserializeFromPropertyTree(const PropertyTree& tree) {
    std::unique_ptr<V> result;
    detail::ReadErrorScope errors;
    detail::ReadTree(tree, result);
    return result;
}

template <class V>
std::unique_ptr<V> DeserializeFromPropertyTree(const std::shared_ptr<PropertyTree>& tree) {
    if (!tree) {
        ThrowNullTree();
        return nullptr;
    }
    return DeserializeFromPropertyTree<V>(*tree);
}

// A new object, or nullptr when the text yields no tree ("Can't deserialize
// as object" is logged). Malformed text raises InvalidJsonFormatException.
template <class V>
std::unique_ptr<V> DeserializeFromString(std::string_view text) {
    auto tree = ParseForDeserialization(text);
    if (!tree) return nullptr;
    return DeserializeFromPropertyTree<V>(*tree);
}

// The value as a tree, built as it is written (no text in between).
// ArgumentException when the value is written as a scalar, not an object or array.
template <class V>
std::shared_ptr<PropertyTree> SerializeToPropertyTree(const V& value) {
    JsonTreeWriter tree;
    JsonSerializationArgs args;
    args.tree = &tree;
    detail::WriteValue(args, value, nullptr);
    return tree.Result();
}

}  // namespace Json

}  // namespace velmora::serialization
