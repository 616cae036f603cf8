/*
 * Turns C++ values into JSON, either as text appended to a.builder or as nodes of a tree when
 * a.tree is set. WriteValue picks the form by compile-time type tests and recurses through
 * WriteElements, WritePointee and WriteObject, while Open, Close, Comma and WriteNull hide which
 * output is in use. For a tree, most scalars are first formatted in a.scratch and then handed to
 * TreeScalar. Described objects end in WriteObjectBody, whose field accessors call WriteValue
 * again. When a data provider is set, the current path is extended before a member is written and
 * cut back afterwards.
 */
#pragma once
// Internal to the object mapper: included by serialization/json_serializer.h
// after its public declarations (include that header, not this one).
// Writing: values as JSON text, or straight into a tree.
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace velmora::serialization {

// Builds a tree from the writer's values (SerializeToPropertyTree).
class JsonTreeWriter {
public:
    void Open(bool array);
    void Close();
    // Just remembers the key and adds nothing to the tree, so it has to come before the value it
    // names.
    void Key(std::string_view key) { key_.assign(key); }
    void Scalar(std::string text, JsonObjectType type);
    void Subtree(const PropertyTree& tree);
    std::shared_ptr<PropertyTree> Result();

private:
    // One container still being built; open_ stacks these while containers nest.
    struct Level {
        std::shared_ptr<PropertyTree> tree;
        std::size_t next = 0;  // index of the next element of an array
    };
    std::string NextKey();
    std::shared_ptr<PropertyTree> root_;
    std::vector<Level> open_;
    std::string key_;
};

}  // namespace velmora::serialization

namespace velmora::serialization::detail {

// Array elements and map values are written with a null field, which counts as unmarked.
inline bool AsStringField(const JsonFieldInfo* f) { return f && f->Has(JsonMarker::SerializeToJsonAsStringAttribute); }

// Writes the enumeration's name or number; `raw` leaves out quotes and
// escapes (for a tree). Returns the kind written.
template <class E>
JsonObjectType WriteEnum(std::string& out, E v, const JsonFieldInfo* field, bool raw = false) {
    using U = std::underlying_type_t<E>;
    const auto& d = EnumDescriptionOf<E>();
    // Either the field's marker or the enumeration's own description is enough to ask for a name.
    const bool quoted = AsStringField(field) || d.AsString();
    if (quoted) {
        // The cast through the underlying type sign-extends, so a signed -1 is looked up as
        // 0xFFFFFFFFFFFFFFFF, whatever the width of the enumeration.
        std::string name = d.NameOf(static_cast<std::uint64_t>(static_cast<U>(v)));
        if (!name.empty()) {
            if (raw)
                out += name;
            else
                AppendString(out, name);
            return JsonObjectType::String;
        }
        // A value without a name is written as its number, still in quotes: 5 becomes "5". The
        // kind stays String, so the caller treats it like a name.
        if (!raw) out += '"';
    }
    if constexpr (std::is_signed_v<U>)
        AppendInteger(out, static_cast<std::int64_t>(static_cast<U>(v)));
    else
        AppendUnsigned(out, static_cast<std::uint64_t>(static_cast<U>(v)));
    if (quoted && !raw) out += '"';
    return quoted ? JsonObjectType::String : JsonObjectType::Number;
}

// Structure of the output, as text or as a tree.
void TreeOpen(JsonSerializationArgs& a, bool array);
void TreeClose(JsonSerializationArgs& a);
void TreeKey(JsonSerializationArgs& a, std::string_view key);
// Adds a.scratch as a scalar of kind `type` (a quoted text becomes a String without its quotes).
void TreeScalar(JsonSerializationArgs& a, JsonObjectType type);
void TreeString(JsonSerializationArgs& a, std::string_view text);
void TreeSubtree(JsonSerializationArgs& a, const PropertyTree& tree);
inline void Open(JsonSerializationArgs& a, char bracket) {
    if (a.tree)
        TreeOpen(a, bracket == '[');
    else
        a.builder += bracket;
}
inline void Close(JsonSerializationArgs& a, char bracket) {
    if (a.tree)
        TreeClose(a);
    else
        a.builder += bracket;
}
// A tree separates its members by structure, so the comma exists in text output alone.
inline void Comma(JsonSerializationArgs& a) {
    if (!a.tree) a.builder += ',';
}
inline void WriteNull(JsonSerializationArgs& a) {
    if (a.tree) {
        // Assigned, not appended: whatever an earlier value left in the scratch buffer is
        // discarded.
        a.scratch = "null";
        TreeScalar(a, JsonObjectType::Null);
    } else {
        a.builder += "null";
    }
}
inline void WriteTreeValue(JsonSerializationArgs& a, const PropertyTree& tree) {
    if (a.tree)
        TreeSubtree(a, tree);
    else
        JsonParserAppend(a.builder, tree);
}

// The text a dictionary key is written with (without quotes).
template <class K>
bool KeyText(const K& k, std::string& text) {
    // The string and enum branches replace `text`, but the number and bool branches append to it,
    // so callers pass it in empty.
    if constexpr (std::is_convertible_v<const K&, std::string_view>) {
        text = std::string_view(k);
    } else if constexpr (std::is_enum_v<K>) {
        using U = std::underlying_type_t<K>;
        text = EnumDescriptionOf<K>().NameOf(static_cast<std::uint64_t>(static_cast<U>(k)));
        // An enumerator without a name uses its number as the key, signed or unsigned as its
        // underlying type is.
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
        // The key will stand inside quotes, so the last argument keeps NaN and infinities from
        // bringing quotes of their own.
        AppendDouble(text, static_cast<double>(k), std::is_same_v<K, float>, true);
    } else {
        return false;
    }
    return true;
}

template <class V>
void WriteElements(JsonSerializationArgs& a, const V& range, bool encodeType) {
    Open(a, '[');
    bool first = true;
    std::size_t i = 0;
    for (const auto& e : range) {
        if (!first) Comma(a);
        first = false;
        if (a.dataProvider) {
            // The path is cut back to this length after each element, so index 1 replaces index 0
            // instead of following it. Without a data provider the path is not maintained at all.
            const std::size_t len = a.currentPath.size();
            a.GoDeeper(i);
            WriteValue(a, e, nullptr, encodeType);
            a.currentPath.resize(len);
        } else {
            WriteValue(a, e, nullptr, encodeType);
        }
        ++i;
    }
    Close(a, ']');
}

template <class P>
void WritePointee(JsonSerializationArgs& a, const P& p, const JsonFieldInfo* field, bool encodeType) {
    using E = std::remove_cv_t<typename P::element_type>;
    if (!p) {
        WriteNull(a);
        return;
    }
    // Comes before the polymorphic branch, so a tree, or a class derived from one, is written as
    // its content and not looked up in the type registry.
    if constexpr (std::is_same_v<E, PropertyTree> || std::is_base_of_v<PropertyTree, E>) {
        WriteValue(a, static_cast<const PropertyTree&>(*p), field, encodeType);
    } else if constexpr (std::is_polymorphic_v<E>) {
        // An abstract E cannot be created by CreateFor when reading, so its type name is written
        // even if nobody asked for it.
        const bool encode = encodeType || std::is_abstract_v<E>;
        if (typeid(*p) != typeid(E)) {
            if (const auto t = JsonTypes::Find(std::type_index(typeid(*p)))) {
                // dynamic_cast to void* gives the address of the most derived object, which is
                // what an entry for that type works on; p.get() may point into the middle of it.
                t->write(dynamic_cast<const void*>(p.get()), a, encode);
                return;
            }
        }
        // Reached for an exact E and for a subclass without a registry entry; the latter is
        // written with the fields E describes.
        if constexpr (JsonDescribed<E>) {
            WriteObjectBody(a, p.get(), DescriptionOf<E>(), encode);
        } else if constexpr (Custom<E>) {
            WriteValue(a, static_cast<const ICustomJsonSerialization&>(*p), field, encode);
        } else {
            LogError(std::string("Unable to serialize object of unregistered type ") + typeid(*p).name());
            WriteNull(a);
        }
    } else {
        WriteValue(a, *p, field, encodeType);
    }
}

template <class V>
void WriteValue(JsonSerializationArgs& a, const V& v, const JsonFieldInfo* field, bool encodeType) {
    // Scalars are written to the text, or to a.scratch on their way into a tree.
    if (a.tree) a.scratch.clear();
    // For a tree the quotes are left out below and the String kind passed to TreeScalar stands for
    // them; in text a marked number 5 is written as "5".
    std::string& out = a.tree ? a.scratch : a.builder;
    if constexpr (std::is_same_v<V, bool>) {
        const bool quoted = AsStringField(field);
        if (quoted && !a.tree) {
            out += v ? "\"true\"" : "\"false\"";
        } else {
            AppendBool(out, v);
        }
        if (a.tree) TreeScalar(a, quoted ? JsonObjectType::String : JsonObjectType::Boolean);
    } else if constexpr (std::is_same_v<V, char16_t> || Number<V>) {
        const bool quoted = AsStringField(field);
        if (quoted && !a.tree) out += '"';
        if constexpr (std::is_same_v<V, char16_t>)
            AppendUnsigned(out, static_cast<std::uint16_t>(v));
        else if constexpr (std::is_floating_point_v<V>)
            AppendDouble(out, static_cast<double>(v), std::is_same_v<V, float>, quoted);
        else if constexpr (std::is_signed_v<V>)
            AppendInteger(out, v);
        else
            AppendUnsigned(out, v);
        if (quoted && !a.tree) out += '"';
        if (a.tree) TreeScalar(a, quoted ? JsonObjectType::String : JsonObjectType::Number);
    } else if constexpr (std::is_enum_v<V>) {
        const JsonObjectType type = WriteEnum(out, v, field, a.tree != nullptr);
        if (a.tree) TreeScalar(a, type);
    } else if constexpr (std::is_convertible_v<const V&, std::string_view>) {
        if (a.tree)
            TreeString(a, std::string_view(v));
        else
            AppendString(out, std::string_view(v));
    } else if constexpr (IsSysTime<V>::value) {
        // The cast to whole seconds drops any fraction: a time 1.9 s after the epoch is written as
        // 1 s.
        AppendDateTime(out, std::chrono::time_point_cast<std::chrono::seconds>(v));
        if (a.tree) TreeScalar(a, JsonObjectType::String);
    } else if constexpr (IsDuration<V>::value) {
        AppendTimeSpan(out, std::chrono::duration_cast<JsonTimeSpan>(v));
        if (a.tree) TreeScalar(a, JsonObjectType::String);
    } else if constexpr (IsOptional<V>::value) {
        if (v)
            WriteValue(a, *v, field, encodeType);
        else
            WriteNull(a);
    } else if constexpr (IsUniquePtr<V>::value || IsSharedPtr<V>::value) {
        WritePointee(a, v, field, encodeType);
    } else if constexpr (std::is_base_of_v<PropertyTree, V>) {
        WriteTreeValue(a, v);
    } else if constexpr (Custom<V>) {
        // A custom type that returns no tree is written as null, so its key still gets a value.
        auto tree = v.Serialize();
        if (tree)
            WriteTreeValue(a, *tree);
        else
            WriteNull(a);
    } else if constexpr (MapLike<V>) {
        using K = typename V::key_type;
        std::string keyText;
        // The key type is checked at compile time but reported at run time: such a map becomes
        // null in the output and the rest of the document goes on.
        if constexpr (!(std::is_convertible_v<const K&, std::string_view> || std::is_enum_v<K> ||
                        std::is_arithmetic_v<K>)) {
            LogError(std::string("Type ") + typeid(K).name() + " can't be used as a key in serialized dictionary!");
            WriteNull(a);
        } else {
            Open(a, '{');
            bool first = true;
            for (const auto& [k, e] : v) {
                if (!first) Comma(a);
                first = false;
                // One buffer serves all entries, and KeyText appends numbers, so without this the
                // keys 1 and 2 would come out as "1" and "12".
                keyText.clear();
                KeyText(k, keyText);
                if (a.tree) {
                    TreeKey(a, keyText);
                } else {
                    AppendString(a.builder, keyText);
                    a.builder += ':';
                }
                WriteValue(a, e, nullptr, encodeType);
            }
            Close(a, '}');
        }
    } else if constexpr (JsonDescribed<V>) {
        if constexpr (requires {
                          v.begin();
                          v.end();
                      }) {
            // A described range is written as an array unless its description asks for direct
            // serialization, in which case its fields are written like those of an object.
            if (!DescriptionOf<V>().SerializedDirectly()) return WriteElements(a, v, encodeType);
        }
        WriteObject(a, v, encodeType);
    } else if constexpr (std::is_array_v<V> || requires {
                             v.begin();
                             v.end();
                         }) {
        // Elements get no field of their own, so the field's type-encoding marker is passed down
        // to them through this flag.
        WriteElements(a, v,
                      encodeType || HasMarker(field ? field->Markers() : JsonMarker::None,
                                              JsonMarker::EncodeInstanceTypeToJsonAttribute));
    } else {
        // The condition depends on V, so it fails when an unsupported type reaches this branch and
        // not when the template is merely parsed.
        static_assert(sizeof(V) == 0, "this type cannot be written as JSON: describe it with a static Describe");
    }
}

inline void WriteObjectBody(JsonSerializationArgs& a, const void* object, const JsonTypeDescription& d,
                            bool encodeType) {
    Open(a, '{');
    bool first = true;
    // The type name goes first, ahead of the fields. It is written on the caller's request or when
    // the description itself demands it.
    if (encodeType || d.EncodesInstanceType()) {
        // A description without a registered name of its own has it looked up in the registry.
        const std::string name = d.RegisteredName().empty() ? JsonTypes::RegisteredNameOf(d) : d.RegisteredName();
        if (a.tree) {
            TreeKey(a, JsonSerializer::EncodedTypeKey);
            TreeString(a, name);
        } else {
            a.builder += "\"core_InstanceType\":";
            AppendString(a.builder, name);
        }
        first = false;
    }
    auto writeFields = [&](const std::vector<JsonBoundField>& fields) {
        for (const JsonBoundField& b : fields) {
            const JsonFieldInfo* f = b.field;
            // b.subobject is a byte offset from the object's start to the class part that holds
            // the field. The accessor casts this pointer to that class, so passing `object` itself
            // would misplace the members of a base at a non-zero offset.
            const void* holder = static_cast<const char*>(object) + b.subobject;
            if (!first) Comma(a);
            first = false;
            // No colon is appended in the text case, so QuotedKey has to bring its own.
            if (a.tree)
                TreeKey(a, f->Name());
            else
                a.builder += f->QuotedKey();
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
    // With no attribute types excluded the description's ready list serves; otherwise it is asked
    // for the list that fits the exclusions.
    if (a.dontSerializeFieldAttributesTypes.empty())
        writeFields(d.SerializableFields());
    else
        writeFields(d.GetSerializableFields(a.dontSerializeFieldAttributesTypes));
    Close(a, '}');
}

template <class V>
void WriteObject(JsonSerializationArgs& a, const V& v, bool encodeType) {
    if constexpr (std::is_polymorphic_v<V>) {
        // `v` may refer to a subclass object. If its type is registered, that entry writes it with
        // its own fields; otherwise V's description is used.
        if (typeid(v) != typeid(V)) {
            if (const auto t = JsonTypes::Find(std::type_index(typeid(v)))) {
                t->write(dynamic_cast<const void*>(&v), a, encodeType);
                return;
            }
        }
    }
    WriteObjectBody(a, &v, DescriptionOf<V>(), encodeType);
}

}  // namespace velmora::serialization::detail
