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

#include "serialization/json_parser.h"
#include "serialization/json_property.h"
#include "serialization/json_type_description.h"
#include "serialization/json_utility.h"
#include "serialization/property_tree.h"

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

// State of one writing run.
struct JsonSerializationArgs {
    std::string builder;
    // Fields carrying any of these marker kinds are skipped.
    std::vector<std::type_index> dontSerializeFieldAttributesTypes;
    // For configuration tooling: when set, currentPath follows the writer.
    const void* dataProvider = nullptr;
    std::string currentPath;

    void GoDeeper(std::string_view field);
    void GoDeeper(std::size_t index);
};

// State of one reading run.
struct DeserializationArgs {};

class JsonSerializer {
public:
    static constexpr const char* EncodedTypeKey = "core_InstanceType";
    static constexpr const char* EncodedValueKey = "core_InstanceValue";

    // The value as JSON text; with a non-empty key the text starts with the
    // quoted key and ":" (a key that contains a double quote is taken as
    // already quoted).
    template <class V>
    static std::string Serialize(const V& value, std::string_view key = {});
};

namespace detail {

// Scalar text.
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
void LogWarning(std::string_view message);
// "Can't parse and match type for field: {0} with value '{1}'"
void LogConversionError(std::string_view field, std::string_view text);
bool IsNullText(const JsonProperty& p);
// The scalar seen as a JsonProperty (a plain SmartProperty counts as a String).
const JsonProperty& AsJsonProperty(const SmartProperty& p, std::optional<JsonProperty>& scratch);
std::string_view ScalarInstanceType(const PropertyTree& tree);
std::string ElementName(std::size_t index);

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
} && requires(const V& m) { m.begin(); };
template <class V>
concept ListLike = !std::is_convertible_v<const V&, std::string_view> && requires(V& v, typename V::value_type e) {
    v.begin();
    v.end();
    v.push_back(std::move(e));
};
template <class V>
concept Number = std::is_arithmetic_v<V> && !std::is_same_v<V, bool> && !std::is_same_v<V, char16_t> &&
                 !std::is_same_v<V, char> && !std::is_same_v<V, wchar_t> && !std::is_same_v<V, char8_t> &&
                 !std::is_same_v<V, char32_t>;
template <class V>
concept Custom = std::is_base_of_v<ICustomJsonSerialization, V>;

template <class V>
void WriteValue(JsonSerializationArgs& a, const V& v, const JsonFieldInfo* field, bool encodeType = false);
template <class V>
void WriteObject(JsonSerializationArgs& a, const V& v, bool encodeType);
// Converts scalar text; false (value unchanged) when it does not convert.
template <class V>
bool ParseScalar(const JsonProperty& p, V& out);
// Sets `out` from a scalar member; logs under `name` when it does not convert.
template <class V>
void ReadScalar(const JsonProperty& p, V& out, std::string_view name, DeserializationArgs& args);
template <class V>
void ReadTree(const PropertyTree& tree, V& out, DeserializationArgs& args);
template <class V>
void ReadObjectFields(const PropertyTree& tree, V& out, DeserializationArgs& args);
template <class V>
void ReadList(const PropertyTree& tree, V& out, DeserializationArgs& args);
inline void WriteObjectBody(JsonSerializationArgs& a, const void* object, const JsonTypeDescription& d, bool encodeType);
void ReadFieldsByDescription(const PropertyTree& tree, void* object, const JsonTypeDescription& d,
                             DeserializationArgs& args);
inline void JsonParserAppend(std::string& out, const PropertyTree& tree) { JsonParser::AppendJson(out, tree); }

inline bool AsStringField(const JsonFieldInfo* f) {
    return f && f->Has(JsonMarker::SerializeToJsonAsStringAttribute);
}

template <class E>
void WriteEnum(std::string& out, E v, const JsonFieldInfo* field) {
    using U = std::underlying_type_t<E>;
    const auto& d = EnumDescriptionOf<E>();
    if (AsStringField(field) || d.AsString()) {
        std::string name = d.NameOf(static_cast<std::uint64_t>(static_cast<U>(v)));
        if (!name.empty()) return AppendString(out, name);
        out += '"';
        if constexpr (std::is_signed_v<U>)
            AppendInteger(out, static_cast<std::int64_t>(static_cast<U>(v)));
        else
            AppendUnsigned(out, static_cast<std::uint64_t>(static_cast<U>(v)));
        out += '"';
        return;
    }
    if constexpr (std::is_signed_v<U>)
        AppendInteger(out, static_cast<std::int64_t>(static_cast<U>(v)));
    else
        AppendUnsigned(out, static_cast<std::uint64_t>(static_cast<U>(v)));
}

// The text a dictionary key is written with (without quotes).
template <class K>
bool KeyText(const K& k, std::string& text) {
    if constexpr (std::is_convertible_v<const K&, std::string_view>) {
        text = std::string_view(k);
    } else if constexpr (std::is_enum_v<K>) {
        using U = std::underlying_type_t<K>;
        text = EnumDescriptionOf<K>().NameOf(static_cast<std::uint64_t>(static_cast<U>(k)));
        if (text.empty()) {
            if constexpr (std::is_signed_v<U>)
                AppendInteger(text, static_cast<U>(k));
            else
                AppendUnsigned(text, static_cast<U>(k));
        }
    } else if constexpr (std::is_same_v<K, bool>) {
        AppendBool(text, k);
    } else if constexpr (std::is_same_v<K, char16_t>) {
        AppendUnsigned(text, static_cast<std::uint16_t>(k));
    } else if constexpr (std::is_integral_v<K> && std::is_signed_v<K>) {
        AppendInteger(text, k);
    } else if constexpr (std::is_integral_v<K>) {
        AppendUnsigned(text, k);
    } else if constexpr (std::is_floating_point_v<K>) {
        AppendDouble(text, static_cast<double>(k), std::is_same_v<K, float>, true);
    } else {
        return false;
    }
    return true;
}

template <class V>
void WriteElements(JsonSerializationArgs& a, const V& range, bool encodeType) {
    std::string& out = a.builder;
    out += '[';
    bool first = true;
    std::size_t i = 0;
    for (const auto& e : range) {
        if (!first) out += ',';
        first = false;
        if (a.dataProvider) {
            const std::size_t len = a.currentPath.size();
            a.GoDeeper(i);
            WriteValue(a, e, nullptr, encodeType);
            a.currentPath.resize(len);
        } else {
            WriteValue(a, e, nullptr, encodeType);
        }
        ++i;
    }
    out += ']';
}

template <class P>
void WritePointee(JsonSerializationArgs& a, const P& p, const JsonFieldInfo* field, bool encodeType) {
    using E = std::remove_cv_t<typename P::element_type>;
    if (!p) {
        a.builder += "null";
        return;
    }
    if constexpr (std::is_same_v<E, PropertyTree> || std::is_base_of_v<PropertyTree, E>) {
        WriteValue(a, static_cast<const PropertyTree&>(*p), field, encodeType);
    } else if constexpr (std::is_polymorphic_v<E>) {
        const bool encode = encodeType || std::is_abstract_v<E>;
        if (typeid(*p) != typeid(E)) {
            if (const JsonPolymorphicType* t = JsonTypes::Find(std::type_index(typeid(*p)))) {
                t->write(dynamic_cast<const void*>(p.get()), a, encode);
                return;
            }
        }
        if constexpr (JsonDescribed<E>) {
            WriteObjectBody(a, p.get(), DescriptionOf<E>(), encode);
        } else if constexpr (Custom<E>) {
            WriteValue(a, static_cast<const ICustomJsonSerialization&>(*p), field, encode);
        } else {
            LogError(std::string("Unable to serialize object of unregistered type ") + typeid(*p).name());
            a.builder += "null";
        }
    } else {
        WriteValue(a, *p, field, encodeType);
    }
}

template <class V>
void WriteValue(JsonSerializationArgs& a, const V& v, const JsonFieldInfo* field, bool encodeType) {
    std::string& out = a.builder;
    if constexpr (std::is_same_v<V, bool>) {
        if (AsStringField(field)) {
            out += v ? "\"true\"" : "\"false\"";
        } else {
            AppendBool(out, v);
        }
    } else if constexpr (std::is_same_v<V, char16_t> || Number<V>) {
        const bool quoted = AsStringField(field);
        if (quoted) out += '"';
        if constexpr (std::is_same_v<V, char16_t>)
            AppendUnsigned(out, static_cast<std::uint16_t>(v));
        else if constexpr (std::is_floating_point_v<V>)
            AppendDouble(out, static_cast<double>(v), std::is_same_v<V, float>, quoted);
        else if constexpr (std::is_signed_v<V>)
            AppendInteger(out, v);
        else
            AppendUnsigned(out, v);
        if (quoted) out += '"';
    } else if constexpr (std::is_enum_v<V>) {
        WriteEnum(out, v, field);
    } else if constexpr (std::is_convertible_v<const V&, std::string_view>) {
        AppendString(out, std::string_view(v));
    } else if constexpr (IsSysTime<V>::value) {
        AppendDateTime(out, std::chrono::time_point_cast<std::chrono::seconds>(v));
    } else if constexpr (IsDuration<V>::value) {
        AppendTimeSpan(out, std::chrono::duration_cast<JsonTimeSpan>(v));
    } else if constexpr (IsOptional<V>::value) {
        if (v)
            WriteValue(a, *v, field, encodeType);
        else
            out += "null";
    } else if constexpr (IsUniquePtr<V>::value || IsSharedPtr<V>::value) {
        WritePointee(a, v, field, encodeType);
    } else if constexpr (std::is_base_of_v<PropertyTree, V>) {
        JsonParserAppend(out, v);
    } else if constexpr (Custom<V>) {
        auto tree = v.Serialize();
        if (tree)
            JsonParserAppend(out, *tree);
        else
            out += "null";
    } else if constexpr (MapLike<V>) {
        using K = typename V::key_type;
        std::string keyText;
        if constexpr (!(std::is_convertible_v<const K&, std::string_view> || std::is_enum_v<K> ||
                        std::is_arithmetic_v<K>)) {
            LogError(std::string("Type ") + typeid(K).name() + " can't be used as a key in serialized dictionary!");
            out += "null";
        } else {
            out += '{';
            bool first = true;
            for (const auto& [k, e] : v) {
                if (!first) out += ',';
                first = false;
                keyText.clear();
                KeyText(k, keyText);
                AppendString(out, keyText);
                out += ':';
                WriteValue(a, e, nullptr, encodeType);
            }
            out += '}';
        }
    } else if constexpr (JsonDescribed<V>) {
        if constexpr (requires { v.begin(); v.end(); }) {
            if (!DescriptionOf<V>().SerializedDirectly()) return WriteElements(a, v, encodeType);
        }
        WriteObject(a, v, encodeType);
    } else if constexpr (std::is_array_v<V> || requires { v.begin(); v.end(); }) {
        WriteElements(a, v, encodeType || HasMarker(field ? field->Markers() : JsonMarker::None,
                                                    JsonMarker::EncodeInstanceTypeToJsonAttribute));
    } else {
        static_assert(sizeof(V) == 0, "this type cannot be written as JSON: describe it with a static Describe");
    }
}

inline void WriteObjectBody(JsonSerializationArgs& a, const void* object, const JsonTypeDescription& d, bool encodeType) {
    std::string& out = a.builder;
    out += '{';
    bool first = true;
    if (encodeType || d.EncodesInstanceType()) {
        out += "\"core_InstanceType\":";
        if (!d.RegisteredName().empty())
            AppendString(out, d.RegisteredName());
        else
            AppendString(out, JsonTypes::RegisteredNameOf(d));
        first = false;
    }
    auto writeFields = [&](const std::vector<JsonBoundField>& fields) {
        for (const JsonBoundField& b : fields) {
            const JsonFieldInfo* f = b.field;
            const void* holder = static_cast<const char*>(object) + b.subobject;
            if (!first) out += ',';
            first = false;
            out += f->QuotedKey();
            if (a.dataProvider) {
                const std::size_t len = a.currentPath.size();
                a.GoDeeper(f->Name());
                f->Access().Write(holder, a, *f);
                a.currentPath.resize(len);
            } else {
                f->Access().Write(holder, a, *f);
            }
        }
    };
    if (a.dontSerializeFieldAttributesTypes.empty())
        writeFields(d.SerializableFields());
    else
        writeFields(d.GetSerializableFields(a.dontSerializeFieldAttributesTypes));
    out += '}';
}

template <class V>
void WriteObject(JsonSerializationArgs& a, const V& v, bool encodeType) {
    if constexpr (std::is_polymorphic_v<V>) {
        if (typeid(v) != typeid(V)) {
            if (const JsonPolymorphicType* t = JsonTypes::Find(std::type_index(typeid(v)))) {
                t->write(dynamic_cast<const void*>(&v), a, encodeType);
                return;
            }
        }
    }
    WriteObjectBody(a, &v, DescriptionOf<V>(), encodeType);
}

// ---------------------------------------------------------------------------
// Reading.

template <class V>
bool ParseScalar(const JsonProperty& p, V& out) {
    const std::string& text = p.Value();
    if constexpr (std::is_same_v<V, bool>) {
        return ParseBool(text, out);
    } else if constexpr (std::is_same_v<V, char16_t>) {
        if (p.ObjectType() == JsonObjectType::Number) {
            std::uint64_t n;
            if (!ParseUnsigned(text, n) || n > 0xFFFF) return false;
            out = static_cast<char16_t>(n);
            return true;
        }
        return ParseChar(text, out);
    } else if constexpr (std::is_integral_v<V> && std::is_signed_v<V>) {
        std::int64_t n;
        if (!ParseInteger(text, n) || n < std::numeric_limits<V>::min() || n > std::numeric_limits<V>::max())
            return false;
        out = static_cast<V>(n);
        return true;
    } else if constexpr (std::is_integral_v<V>) {
        std::uint64_t n;
        if (!ParseUnsigned(text, n) || n > std::numeric_limits<V>::max()) return false;
        out = static_cast<V>(n);
        return true;
    } else if constexpr (std::is_same_v<V, float>) {
        return ParseFloat(text, out);  // directly: no double rounding, no out-of-range conversion
    } else if constexpr (std::is_floating_point_v<V>) {
        double d;
        if (!ParseDouble(text, d)) return false;
        out = static_cast<V>(d);
        return true;
    } else if constexpr (std::is_enum_v<V>) {
        using U = std::underlying_type_t<V>;
        std::uint64_t n;
        if (!EnumDescriptionOf<V>().Parse(text, std::is_signed_v<U>, n)) return false;
        if constexpr (std::is_signed_v<U>) {
            const auto sn = static_cast<std::int64_t>(n);
            if (sn < std::numeric_limits<U>::min() || sn > std::numeric_limits<U>::max()) return false;
        } else {
            if (n > std::numeric_limits<U>::max()) return false;
        }
        out = static_cast<V>(static_cast<U>(n));
        return true;
    } else if constexpr (std::is_same_v<V, std::string>) {
        out = text;
        return true;
    } else if constexpr (IsSysTime<V>::value) {
        JsonDateTime t;
        if (!ParseDateTime(text, t)) return false;
        out = std::chrono::time_point_cast<typename V::duration>(t);
        return true;
    } else if constexpr (IsDuration<V>::value) {
        JsonTimeSpan t;
        if (!ParseTimeSpan(text, t)) return false;
        out = std::chrono::duration_cast<V>(t);
        return true;
    } else if constexpr (IsOptional<V>::value) {
        typename V::value_type inner{};
        if (!ParseScalar(p, inner)) return false;
        out = std::move(inner);
        return true;
    } else if constexpr (IsUniquePtr<V>::value || IsSharedPtr<V>::value) {
        using E = typename V::element_type;
        if constexpr (std::is_default_constructible_v<E> && !std::is_abstract_v<E> &&
                      std::is_move_constructible_v<E>) {
            E inner{};
            if (!ParseScalar(p, inner)) return false;
            if constexpr (IsUniquePtr<V>::value)
                out = std::make_unique<E>(std::move(inner));
            else
                out = std::make_shared<E>(std::move(inner));
            return true;
        } else {
            return false;
        }
    } else {
        return false;
    }
}

template <class V>
void ReadScalar(const JsonProperty& p, V& out, std::string_view name, DeserializationArgs&) {
    if (IsNullText(p)) {
        if constexpr (std::is_move_assignable_v<V> && std::is_default_constructible_v<V>)
            out = V{};
        else if constexpr (requires { out.clear(); })
            out.clear();
        return;
    }
    if (!ParseScalar(p, out)) {
        LogConversionError(name, p.Value());
        if constexpr (std::is_arithmetic_v<V> || std::is_enum_v<V>) out = V{};
    }
}

template <class V>
concept Creatable = std::is_default_constructible_v<V> && !std::is_abstract_v<V>;

template <class E>
struct Created {
    E* object = nullptr;
    // The most derived object and its type, when the registry made it.
    void* raw = nullptr;
    const JsonPolymorphicType* type = nullptr;
};

// A new object for a pointer field: for a polymorphic E the type named by
// "core_InstanceType" when it is registered and is a E, else E itself.
template <class E>
Created<E> CreateFor(const PropertyTree& tree, DeserializationArgs& args) {
    if constexpr (std::is_polymorphic_v<E>) {
        std::string_view name = ScalarInstanceType(tree);
        if (!name.empty()) {
            if (const JsonPolymorphicType* t = JsonTypes::Find(name)) {
                if (void* raw = t->create ? t->create() : nullptr) {
                    if (void* as = t->UpcastTo(raw, std::type_index(typeid(E)))) {
                        try {
                            t->read(raw, tree, args);
                        } catch (...) {
                            t->destroy(raw);
                            throw;
                        }
                        return {static_cast<E*>(as), raw, t};
                    }
                    t->destroy(raw);
                    LogError("Type " + std::string(name) + " named by core_InstanceType is no " + typeid(E).name());
                }
            } else {
                LogError("Unknown type '" + std::string(name) + "' named by core_InstanceType");
            }
        }
    }
    if constexpr (Creatable<E>) {
        auto e = std::make_unique<E>();
        ReadTree(tree, *e, args);
        return {e.release(), nullptr, nullptr};
    } else {
        return {};
    }
}

template <class V>
void ReadTree(const PropertyTree& tree, V& out, DeserializationArgs& args) {
    if constexpr (IsOptional<V>::value) {
        typename V::value_type inner{};
        ReadTree(tree, inner, args);
        out = std::move(inner);
    } else if constexpr (std::is_same_v<V, std::shared_ptr<PropertyTree>>) {
        out = tree.Clone();
    } else if constexpr (IsUniquePtr<V>::value) {
        using E = typename V::element_type;
        static_assert(!std::is_polymorphic_v<E> || std::has_virtual_destructor_v<E>,
                      "a polymorphic pointee needs a virtual destructor");
        if (Created<E> c = CreateFor<E>(tree, args); c.object) out.reset(c.object);
    } else if constexpr (IsSharedPtr<V>::value) {
        using E = typename V::element_type;
        Created<E> c = CreateFor<E>(tree, args);
        if (c.type) {
            // Deleted as the most derived type.
            const JsonPolymorphicType* t = c.type;
            void* raw = c.raw;
            out = std::shared_ptr<E>(c.object, [t, raw](E*) { t->destroy(raw); });
        } else if (c.object) {
            out = std::shared_ptr<E>(c.object);
        }
    } else if constexpr (Custom<V>) {
        out.Deserialize(tree);
    } else if constexpr (MapLike<V>) {
        using K = typename V::key_type;
        using M = typename V::mapped_type;
        for (const auto& entry : tree.Properties()) {
            K k{};
            JsonProperty keyText(entry.key, JsonObjectType::String);
            if (!ParseScalar(keyText, k)) {
                LogConversionError("key", entry.key);
                continue;
            }
            M m{};
            std::optional<JsonProperty> scratch;
            ReadScalar(AsJsonProperty(*entry.property, scratch), m, "value", args);
            out.insert_or_assign(std::move(k), std::move(m));
        }
        for (const auto& entry : tree.PropertyTrees()) {
            K k{};
            JsonProperty keyText(entry.key, JsonObjectType::String);
            if (!ParseScalar(keyText, k)) {
                LogConversionError("key", entry.key);
                continue;
            }
            M m{};
            ReadTree(*entry.tree, m, args);
            out.insert_or_assign(std::move(k), std::move(m));
        }
    } else if constexpr (IsStdArray<V>::value) {
        for (const auto& entry : tree.Properties()) {
            std::uint64_t i;
            std::optional<JsonProperty> scratch;
            if (ParseUnsigned(entry.key, i) && i < out.size())
                ReadScalar(AsJsonProperty(*entry.property, scratch), out[i], ElementName(i), args);
        }
        for (const auto& entry : tree.PropertyTrees()) {
            std::uint64_t i;
            if (ParseUnsigned(entry.key, i) && i < out.size()) ReadTree(*entry.tree, out[i], args);
        }
    } else if constexpr (JsonDescribed<V>) {
        if constexpr (ListLike<V>) {
            if (!DescriptionOf<V>().SerializedDirectly()) return ReadList(tree, out, args);
        }
        ReadObjectFields(tree, out, args);
    } else if constexpr (ListLike<V>) {
        ReadList(tree, out, args);
    }
    // A scalar kind given an object or array is left as it is.
}

template <class V>
void ReadList(const PropertyTree& tree, V& out, DeserializationArgs& args) {
    using E = typename V::value_type;
    std::size_t i = 0;
    for (const auto& entry : tree.Properties()) {
        E e{};
        std::optional<JsonProperty> scratch;
        ReadScalar(AsJsonProperty(*entry.property, scratch), e, ElementName(i++), args);
        out.push_back(std::move(e));
    }
    for (const auto& entry : tree.PropertyTrees()) {
        E e{};
        ReadTree(*entry.tree, e, args);
        out.push_back(std::move(e));
    }
}

template <class V>
void ReadObjectFields(const PropertyTree& tree, V& out, DeserializationArgs& args) {
    ReadFieldsByDescription(tree, &out, DescriptionOf<V>(), args);
    if constexpr (std::is_base_of_v<IDeserializationCallback, V>) out.OnDeserialization(nullptr);
}

template <class T, class V>
class FieldAccess final : public JsonFieldAccess {
public:
    explicit FieldAccess(V T::*m) : m_(m) {}
    void Write(const void* object, JsonSerializationArgs& args, const JsonFieldInfo& field) const override {
        WriteValue(args, static_cast<const T*>(object)->*m_, &field,
                   field.Has(JsonMarker::EncodeInstanceTypeToJsonAttribute));
    }
    void ReadScalar(void* object, const JsonProperty& value, const JsonFieldInfo& field,
                    DeserializationArgs& args) const override {
        detail::ReadScalar(value, static_cast<T*>(object)->*m_, field.Name(), args);
    }
    void ReadTree(void* object, const PropertyTree& tree, const JsonFieldInfo& field,
                  DeserializationArgs& args) const override {
        V& target = static_cast<T*>(object)->*m_;
        if constexpr (IsStdArray<V>::value || IsOptional<V>::value || IsUniquePtr<V>::value ||
                      IsSharedPtr<V>::value || MapLike<V> || Custom<V> || JsonDescribed<V>) {
            detail::ReadTree(tree, target, args);
        } else if constexpr (ListLike<V>) {
            // A list read into a field starts empty.
            V fresh{};
            detail::ReadTree(tree, fresh, args);
            target = std::move(fresh);
        } else {
            LogConversionError(field.Name(), "{...}");
        }
    }

private:
    V T::*m_;
};

template <class T, class V>
std::unique_ptr<JsonFieldAccess> MakeFieldAccess(V T::*member) {
    return std::make_unique<FieldAccess<T, V>>(member);
}

}  // namespace detail

template <class T>
void JsonTypes::Register(std::initializer_list<std::string_view> formerNames) {
    Add(Entry<T>(), std::type_index(typeid(T)), formerNames);
}

template <class T>
JsonPolymorphicType JsonTypes::Entry() {
    static_assert(JsonDescribed<T> || detail::Custom<T>, "T needs a Describe function");
    JsonPolymorphicType t;
    if constexpr (JsonDescribed<T>) {
        t.description = &DescriptionOf<T>();
        t.name = t.description->RegisteredName();
    }
    if constexpr (detail::Creatable<T>) {
        t.create = []() -> void* { return new T(); };
        t.read = [](void* o, const PropertyTree& tree, DeserializationArgs& args) {
            detail::ReadTree(tree, *static_cast<T*>(o), args);
        };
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

template <class V>
std::unique_ptr<V> DeserializeFromPropertyTree(const PropertyTree& tree) {
    DeserializationArgs args;
    std::unique_ptr<V> result;
    detail::ReadTree(tree, result, args);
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

template <class V>
std::shared_ptr<PropertyTree> SerializeToPropertyTree(const V& value) {
    return ParseForDeserialization(JsonSerializer::Serialize(value));
}

}  // namespace Json

}  // namespace velmora::serialization
