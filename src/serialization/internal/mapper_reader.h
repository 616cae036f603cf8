/*
 * Fills C++ values from a property tree, choosing by compile-time type tests how each kind is
 * read. ReadTree takes objects and arrays, while ReadScalar takes single members and wraps
 * ParseScalar with the handling of null text and the logging of failed conversions. Pointers go
 * through CreateFor, which may build a registered subclass. Described classes go through
 * ReadObjectFields to their field accessors, which call back into ReadScalar and ReadTree, so the
 * recursion follows the tree. The branch order matters, because one type can match several kinds,
 * such as a described class that is also a list.
 */
#pragma once
// Internal to the object mapper: included by serialization/json_serializer.h
// after its public declarations (include that header, not this one).
// Reading: values from the property tree.
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>

namespace velmora::serialization::detail {

template <class V>
bool ParseScalar(const JsonProperty& p, V& out) {
    const std::string& text = p.Value();
    if constexpr (std::is_same_v<V, bool>) {
        return ParseBool(text, out);
    } else if constexpr (std::is_same_v<V, char16_t>) {
        // A number is taken as the code unit itself: 65 gives 'A', and 65536 is refused because it
        // exceeds 0xFFFF. Other kinds of text go to ParseChar.
        if (p.ObjectType() == JsonObjectType::Number) {
            std::uint64_t n;
            if (!ParseUnsigned(text, n) || n > 0xFFFF) return false;
            out = static_cast<char16_t>(n);
            return true;
        }
        return ParseChar(text, out);
    } else if constexpr (std::is_integral_v<V> && std::is_signed_v<V>) {
        std::int64_t n;
        // The range is checked before the cast, which would otherwise wrap: for an int8_t, "200"
        // parses into n but exceeds 127, so `out` keeps its value.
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
            // Parse hands back a 64-bit pattern. Viewed as signed, 0xFFFFFFFFFFFFFFFF is -1, which
            // fits a signed underlying type; viewed as unsigned it would fail the range check.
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
        // Parsed into a local first, so a failed conversion leaves the optional as it was, engaged
        // or not.
        typename V::value_type inner{};
        if (!ParseScalar(p, inner)) return false;
        out = std::move(inner);
        return true;
    } else if constexpr (IsUniquePtr<V>::value || IsSharedPtr<V>::value) {
        using E = typename V::element_type;
        // The pointee is built by value and then moved to the heap, which needs these three
        // properties. Types without them report failure, which ReadScalar logs.
        if constexpr (std::is_default_constructible_v<E> && !std::is_abstract_v<E> && std::is_move_constructible_v<E>) {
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
void ReadScalar(const JsonProperty& p, V& out, std::string_view name) {
    // Null text resets the target: numbers become 0, optionals and pointers become empty. A type
    // that cannot be assigned a default is cleared if it has clear(), and otherwise keeps its
    // content.
    if (IsNullText(p)) {
        if constexpr (std::is_move_assignable_v<V> && std::is_default_constructible_v<V>)
            out = V{};
        else if constexpr (requires { out.clear(); })
            out.clear();
        return;
    }
    if (!ParseScalar(p, out)) {
        LogConversionError(name, p.Value());
        // After a failed conversion arithmetic and enum targets fall to zero, while others keep
        // their value: "abc" turns an int of 7 into 0 but leaves an optional<int> holding 7.
        if constexpr (std::is_arithmetic_v<V> || std::is_enum_v<V>) out = V{};
    }
}

template <class V>
concept Creatable = std::is_default_constructible_v<V> && !std::is_abstract_v<V>;

// What CreateFor hands over. A null `object` means nothing was made; a set `type` means `raw` has
// to be destroyed through that entry.
template <class E>
struct Created {
    E* object = nullptr;
    // The most derived object and its type, when the registry made it.
    void* raw = nullptr;
    // Held while the object lives: the entry deletes it.
    std::shared_ptr<const JsonPolymorphicType> type;
};

// A new object for a pointer field: for a polymorphic E the type named by
// "core_InstanceType" when it is registered and is a E, else E itself.
template <class E>
Created<E> CreateFor(const PropertyTree& tree) {
    if constexpr (std::is_polymorphic_v<E>) {
        std::string_view name = ScalarInstanceType(tree);
        if (!name.empty()) {
            if (auto t = JsonTypes::Find(name)) {
                // An entry may have no create function. That case, like a null result, falls
                // through to making a plain E below.
                if (void* raw = t->create ? t->create() : nullptr) {
                    // The E part may lie at another address than `raw`, so the entry converts the
                    // pointer; null means the registered type is no E.
                    if (void* as = t->UpcastTo(raw, std::type_index(typeid(E)))) {
                        // Nothing owns `raw` while its fields are read, so an exception has to
                        // destroy it here before it travels on.
                        try {
                            t->read(raw, tree);
                        } catch (...) {
                            t->destroy(raw);
                            throw;
                        }
                        return {static_cast<E*>(as), raw, std::move(t)};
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
        // The unique_ptr owns the object until ReadTree has succeeded; release() then passes
        // ownership to the caller.
        auto e = std::make_unique<E>();
        ReadTree(tree, *e);
        return {e.release(), nullptr, nullptr};
    } else {
        return {};
    }
}

template <class V>
void ReadTree(const PropertyTree& tree, V& out) {
    if constexpr (IsOptional<V>::value) {
        typename V::value_type inner{};
        ReadTree(tree, inner);
        out = std::move(inner);
    } else if constexpr (std::is_same_v<V, std::shared_ptr<PropertyTree>>) {
        // Tested before the general shared_ptr branch, which would treat PropertyTree as a class
        // to create and fill.
        out = tree.Clone();
    } else if constexpr (IsUniquePtr<V>::value) {
        using E = typename V::element_type;
        static_assert(!std::is_polymorphic_v<E> || std::has_virtual_destructor_v<E>,
                      "a polymorphic pointee needs a virtual destructor");
        if (Created<E> c = CreateFor<E>(tree); c.object) out.reset(c.object);
    } else if constexpr (IsSharedPtr<V>::value) {
        using E = typename V::element_type;
        Created<E> c = CreateFor<E>(tree);
        // The deleter ignores its E* argument and destroys `raw`, the address create() returned.
        // Its copy of the entry pointer keeps the entry alive until the last owner is gone.
        if (c.type) {
            // Deleted as the most derived type.
            out = std::shared_ptr<E>(c.object, [t = std::move(c.type), raw = c.raw](E*) { t->destroy(raw); });
        } else if (c.object) {
            out = std::shared_ptr<E>(c.object);
        }
    } else if constexpr (Custom<V>) {
        out.Deserialize(tree);
    } else if constexpr (MapLike<V>) {
        using K = typename V::key_type;
        using M = typename V::mapped_type;
        // Entries are merged into the map: a key already present is overwritten, and keys the tree
        // lacks stay.
        for (const auto& entry : tree.Properties()) {
            K k{};
            JsonProperty keyText(std::string(entry.key), JsonObjectType::String);
            // A key that does not convert costs its own entry alone; the loop goes on with the
            // next one.
            if (!ParseScalar(keyText, k)) {
                LogConversionError("key", entry.key);
                continue;
            }
            M m{};
            std::optional<JsonProperty> scratch;
            ReadScalar(entry.AsJson(scratch), m, "value");
            out.insert_or_assign(std::move(k), std::move(m));
        }
        for (const auto& entry : tree.PropertyTrees()) {
            K k{};
            JsonProperty keyText(std::string(entry.key), JsonObjectType::String);
            if (!ParseScalar(keyText, k)) {
                LogConversionError("key", entry.key);
                continue;
            }
            M m{};
            ReadTree(*entry.tree, m);
            out.insert_or_assign(std::move(k), std::move(m));
        }
    } else if constexpr (IsStdArray<V>::value) {
        // Keys are element indices. For a std::array of 3, key "3" or a non-numeric key is
        // skipped, and elements without an entry keep their values.
        for (const auto& entry : tree.Properties()) {
            std::uint64_t i;
            std::optional<JsonProperty> scratch;
            if (ParseUnsigned(entry.key, i) && i < out.size())
                ReadScalar(entry.AsJson(scratch), out[i], ElementName(i));
        }
        for (const auto& entry : tree.PropertyTrees()) {
            std::uint64_t i;
            if (ParseUnsigned(entry.key, i) && i < out.size()) ReadTree(*entry.tree, out[i]);
        }
    } else if constexpr (JsonDescribed<V>) {
        if constexpr (ListLike<V>) {
            // A described list is read as a list unless its description asks for direct
            // serialization. WriteValue makes the same test, so both sides agree on array or
            // object.
            if (!DescriptionOf<V>().SerializedDirectly()) return ReadList(tree, out);
        }
        ReadObjectFields(tree, out);
    } else if constexpr (ListLike<V>) {
        ReadList(tree, out);
    }
    // A scalar kind given an object or array is left as it is.
}

template <class V>
void ReadList(const PropertyTree& tree, V& out) {
    using E = typename V::value_type;
    // Appends to `out` without clearing it; FieldAccess::ReadTree passes a fresh list for that
    // reason. `i` numbers the scalar elements for log messages.
    std::size_t i = 0;
    for (const auto& entry : tree.Properties()) {
        E e{};
        std::optional<JsonProperty> scratch;
        ReadScalar(entry.AsJson(scratch), e, ElementName(i++));
        out.push_back(std::move(e));
    }
    for (const auto& entry : tree.PropertyTrees()) {
        E e{};
        ReadTree(*entry.tree, e);
        out.push_back(std::move(e));
    }
}

template <class V>
void ReadObjectFields(const PropertyTree& tree, V& out) {
    ReadFieldsByDescription(tree, &out, DescriptionOf<V>());
    // Called after the fields are read, so the callback sees their new values.
    if constexpr (std::is_base_of_v<IDeserializationCallback, V>) out.OnDeserialization(nullptr);
}

}  // namespace velmora::serialization::detail
