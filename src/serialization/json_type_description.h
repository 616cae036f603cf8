#pragma once
// Field descriptions of the types the object mapper writes and reads.
//
// A class describes itself with one statement per stored member, in
// declaration order, in a static member function:
//
//   struct QueuePayload {
//       std::string appId;
//       int count = 0;
//       static void Describe(JsonTypeDescriptor<QueuePayload>& d) {
//           d.Name("Velmora.CrossPromo.QueuePayload, CrossPromo");
//           d.Field("appId", &QueuePayload::appId).As("app_id");
//           d.Field("count", &QueuePayload::count);
//       }
//   };
//
// Every stored member must be described (members that never take part in
// JSON, such as callbacks, with Skip). On first use the description is
// checked against the object layout: a member left out, or members described
// out of declaration order, raise InvalidOperationException. Unchecked()
// turns the check off for layouts it cannot follow.
//
// Enumerations are described by a function found through argument-dependent
// lookup in the enumeration's namespace:
//
//   inline void DescribeJsonEnum(JsonEnumDescriptor<AdUnit>& d) {
//       d.Value(AdUnit::Banner, "Banner").Value(AdUnit::Video, "Video");
//   }
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include <velmora/support/errors.h>
#include <velmora/support/type_registry.h>

namespace velmora::serialization {

class PropertyTree;
struct JsonSerializationArgs;
class JsonProperty;

// Marker kinds of fields and types.
enum class JsonMarker : std::uint32_t {
    None = 0,
    SerializeToJsonAttribute = 1u << 0,
    DontSerializeToJsonAttribute = 1u << 1,
    SerializeToJsonAsAttribute = 1u << 2,
    SerializeToJsonAsStringAttribute = 1u << 3,
    SerializeToJsonDirectlyAttribute = 1u << 4,
    EncodeInstanceTypeToJsonAttribute = 1u << 5,
    // The engine's serialized-field marker.
    SerializeField = 1u << 6,
    // The platform's not-serialized marker.
    NonSerialized = 1u << 7,
};
constexpr JsonMarker operator|(JsonMarker a, JsonMarker b) {
    return static_cast<JsonMarker>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr bool HasMarker(JsonMarker set, JsonMarker m) {
    return (static_cast<std::uint32_t>(set) & static_cast<std::uint32_t>(m)) != 0;
}

class JsonFieldInfo;

// Typed access to one member, behind the field's description.
class JsonFieldAccess {
public:
    virtual ~JsonFieldAccess() = default;
    virtual void Write(const void* object, JsonSerializationArgs& args, const JsonFieldInfo& field) const = 0;
    virtual void ReadScalar(void* object, const JsonProperty& value, const JsonFieldInfo& field) const = 0;
    virtual void ReadTree(void* object, const PropertyTree& tree, const JsonFieldInfo& field) const = 0;
};

class JsonFieldInfo {
public:
    JsonFieldInfo(std::string name, std::unique_ptr<JsonFieldAccess> access, std::size_t offset, std::size_t size,
                  std::size_t align)
        : name_(std::move(name)), access_(std::move(access)), offset_(offset), size_(size), align_(align) {}

    const std::string& Name() const { return name_; }
    // The SerializeToJsonAs alias; empty when there is none.
    const std::string& Alias() const { return alias_; }
    bool HasAlias() const { return HasMarker(markers_, JsonMarker::SerializeToJsonAsAttribute); }
    bool IsPublic() const { return public_; }
    JsonMarker Markers() const { return markers_; }
    bool Has(JsonMarker m) const { return HasMarker(markers_, m); }
    // Marker kinds of other layers (see JsonSerializationArgs ignore lists).
    const std::vector<std::type_index>& ExtraMarkers() const { return extra_; }
    bool HasExtra(std::type_index t) const { return std::find(extra_.begin(), extra_.end(), t) != extra_.end(); }
    // The key as written: "\"key\":".
    const std::string& QuotedKey() const { return quotedKey_; }
    const JsonFieldAccess& Access() const { return *access_; }
    std::size_t Offset() const { return offset_; }
    std::size_t Size() const { return size_; }
    std::size_t Align() const { return align_; }

private:
    template <class T>
    friend class JsonTypeDescriptor;
    template <class T, class V>
    friend class JsonFieldBuilder;
    friend class JsonTypeDescription;

    std::string name_;
    std::string alias_;
    std::string quotedKey_;
    std::unique_ptr<JsonFieldAccess> access_;
    std::size_t offset_, size_, align_;
    JsonMarker markers_ = JsonMarker::None;
    bool public_ = true;
    std::vector<std::type_index> extra_;
};

// A field with the position of the (base) subobject that holds it.
struct JsonBoundField {
    const JsonFieldInfo* field;
    std::size_t subobject;
};

// The description of one type: its registered name, base and fields.
class JsonTypeDescription {
public:
    using Upcast = std::function<void*(void*)>;
    struct Region {
        std::size_t offset, size, align;
        std::string what;
    };

    std::type_index CppType() const { return type_; }
    // "Ns.Type, Module"; empty when the type was not named.
    const std::string& RegisteredName() const { return name_; }
    const JsonTypeDescription* Base() const { return base_; }
    bool EncodesInstanceType() const { return encodeType_; }
    bool SerializedDirectly() const { return directly_; }
    // Own fields, in declaration order.
    const std::vector<JsonFieldInfo>& OwnFields() const { return fields_; }
    // Own fields, then the base's, then its base's, ...
    std::vector<JsonBoundField> AllFields() const;

    // Fields that take part (selection rules), minus those carrying any of
    // `ignore`. The result for an empty list is cached.
    std::vector<JsonBoundField> GetSerializableFields(const std::vector<std::type_index>& ignore) const;
    const std::vector<JsonBoundField>& SerializableFields() const { return selected_; }
    // A selected field by exact name, else by exact alias; nullptr for none.
    const JsonBoundField* FieldForKey(std::string_view key) const;
    static bool TakesPart(const JsonFieldInfo& f);

    // Conversions from a pointer to this type to its described bases and
    // interfaces (itself included).
    const std::vector<std::pair<std::type_index, Upcast>>& Upcasts() const { return upcasts_; }

    // Internal: layout regions relative to the object.
    const std::vector<Region>& Regions() const { return regions_; }

    explicit JsonTypeDescription(std::type_index type) : type_(type) {}
    // Checks coverage of `size` bytes (alignment `align`) and builds lookups.
    void Finish(std::size_t size, std::size_t align, bool polymorphic, bool check, std::string_view cppName);

private:
    template <class T>
    friend class JsonTypeDescriptor;

    std::type_index type_;
    std::string name_;
    const JsonTypeDescription* base_ = nullptr;
    std::size_t baseOffset_ = 0;
    bool encodeType_ = false;
    bool directly_ = false;
    bool unchecked_ = false;
    std::vector<JsonFieldInfo> fields_;
    std::vector<Region> regions_;
    std::vector<std::pair<std::type_index, Upcast>> upcasts_;
    std::vector<JsonBoundField> selected_;
    std::unordered_map<std::string_view, std::size_t> byName_;
    std::unordered_map<std::string_view, std::size_t> byAlias_;
};

template <class T>
class JsonTypeDescriptor;

template <class T>
concept JsonDescribed = requires(JsonTypeDescriptor<T>& d) {
    T::Describe(d);
};

template <class T>
const JsonTypeDescription& DescriptionOf();

namespace detail {
template <class T, class V>
std::unique_ptr<JsonFieldAccess> MakeFieldAccess(V T::*member);
}  // namespace detail

// Markers of one field; every call returns the builder.
template <class T, class V>
class JsonFieldBuilder {
public:
    explicit JsonFieldBuilder(JsonFieldInfo& f) : f_(&f) {}
    // SerializeToJsonAsAttribute.
    JsonFieldBuilder& As(std::string alias) {
        f_->alias_ = std::move(alias);
        f_->markers_ = f_->markers_ | JsonMarker::SerializeToJsonAsAttribute;
        return *this;
    }
    // A non-public member.
    JsonFieldBuilder& Private() {
        f_->public_ = false;
        return *this;
    }
    JsonFieldBuilder& Serialize() { return Mark(JsonMarker::SerializeToJsonAttribute); }
    JsonFieldBuilder& DontSerialize() { return Mark(JsonMarker::DontSerializeToJsonAttribute); }
    JsonFieldBuilder& AsString() { return Mark(JsonMarker::SerializeToJsonAsStringAttribute); }
    JsonFieldBuilder& EncodeInstanceType() { return Mark(JsonMarker::EncodeInstanceTypeToJsonAttribute); }
    JsonFieldBuilder& SerializeField() { return Mark(JsonMarker::SerializeField); }
    JsonFieldBuilder& NonSerialized() { return Mark(JsonMarker::NonSerialized); }
    // A marker kind of another layer, for ignore lists.
    template <class M>
    JsonFieldBuilder& Marker() {
        f_->extra_.emplace_back(typeid(M));
        return *this;
    }

private:
    JsonFieldBuilder& Mark(JsonMarker m) {
        f_->markers_ = f_->markers_ | m;
        return *this;
    }
    JsonFieldInfo* f_;
};

template <class T>
class JsonTypeDescriptor {
public:
    JsonTypeDescriptor(JsonTypeDescription& d, const T* probe) : d_(d), probe_(probe) {}

    // The registered name: "Ns.Type, Module".
    JsonTypeDescriptor& Name(std::string registeredName) {
        d_.name_ = std::move(registeredName);
        return *this;
    }
    // The base class; its fields follow this type's.
    template <class B>
    JsonTypeDescriptor& Base() {
        static_assert(std::is_base_of_v<B, T> && !std::is_same_v<B, T>, "T does not derive from B");
        static_assert(JsonDescribed<B>, "the base class needs a Describe function");
        const JsonTypeDescription& bd = DescriptionOf<B>();
        d_.base_ = &bd;
        const std::size_t at = BaseOffset<B>();
        d_.baseOffset_ = at;
        for (const auto& r : bd.Regions()) d_.regions_.push_back({r.offset + at, r.size, r.align, r.what});
        for (const auto& [type, up] : bd.Upcasts())
            d_.upcasts_.emplace_back(type, [up = up](void* p) { return up(static_cast<B*>(static_cast<T*>(p))); });
        return *this;
    }
    // Interfaces (bases without fields) the type may be read as.
    template <class... Is>
    JsonTypeDescriptor& Implements() {
        (AddInterface<Is>(), ...);
        return *this;
    }
    // EncodeInstanceTypeToJsonAttribute on the type.
    JsonTypeDescriptor& EncodeInstanceType() {
        d_.encodeType_ = true;
        return *this;
    }
    // SerializeToJsonDirectlyAttribute: an iterable type written as an object.
    JsonTypeDescriptor& Directly() {
        d_.directly_ = true;
        return *this;
    }
    // Turns off the layout check.
    JsonTypeDescriptor& Unchecked() {
        d_.unchecked_ = true;
        return *this;
    }

    template <class V>
    JsonFieldBuilder<T, V> Field(std::string name, V T::*member) {
        static_assert(!std::is_const_v<V>, "constant members do not take part; describe them with Skip");
        JsonFieldInfo& f = d_.fields_.emplace_back(std::move(name), detail::MakeFieldAccess<T, V>(member),
                                                   OffsetOf(member), sizeof(V), alignof(V));
        d_.regions_.push_back({f.Offset(), sizeof(V), alignof(V), f.Name()});
        return JsonFieldBuilder<T, V>(f);
    }
    // A member that never takes part (callbacks, constants, caches).
    template <class V>
    JsonTypeDescriptor& Skip(V T::*member) {
        d_.regions_.push_back({OffsetOf(member), sizeof(V), alignof(V), "(skipped)"});
        return *this;
    }

private:
    template <class V>
    std::size_t OffsetOf(V T::*member) const {
        if (!probe_) return 0;
        return static_cast<std::size_t>(reinterpret_cast<const char*>(&(probe_->*member)) -
                                        reinterpret_cast<const char*>(probe_));
    }
    // Position of a non-virtual base: pointer arithmetic only, nothing is read.
    template <class B>
    static std::size_t BaseOffset() {
        alignas(T) static unsigned char storage[sizeof(T)];
        const T* t = reinterpret_cast<const T*>(storage);
        return static_cast<std::size_t>(reinterpret_cast<const char*>(static_cast<const B*>(t)) -
                                        reinterpret_cast<const char*>(t));
    }
    template <class I>
    void AddInterface() {
        static_assert(std::is_base_of_v<I, T> && !std::is_same_v<I, T>, "T does not implement I");
        d_.upcasts_.emplace_back(typeid(I), [](void* p) -> void* { return static_cast<I*>(static_cast<T*>(p)); });
        if (std::is_polymorphic_v<I> && sizeof(I) == sizeof(void*))
            d_.regions_.push_back({BaseOffset<I>(), sizeof(void*), alignof(void*), "(interface)"});
    }

    JsonTypeDescription& d_;
    const T* probe_;
};

namespace detail {
template <class T>
std::unique_ptr<JsonTypeDescription> BuildDescription() {
    auto d = std::make_unique<JsonTypeDescription>(std::type_index(typeid(T)));
    if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>) {
        const T probe{};
        JsonTypeDescriptor<T> builder(*d, &probe);
        T::Describe(builder);
        d->Finish(sizeof(T), alignof(T), std::is_polymorphic_v<T>, true, typeid(T).name());
    } else {
        JsonTypeDescriptor<T> builder(*d, nullptr);
        T::Describe(builder);
        d->Finish(sizeof(T), alignof(T), std::is_polymorphic_v<T>, false, typeid(T).name());
    }
    return d;
}
}  // namespace detail

// The description of T, built and checked on first use (any thread).
template <class T>
const JsonTypeDescription& DescriptionOf() {
    static_assert(JsonDescribed<T>, "T has no static Describe(JsonTypeDescriptor<T>&)");
    static const std::unique_ptr<JsonTypeDescription> d = detail::BuildDescription<T>();
    return *d;
}

// ---------------------------------------------------------------------------
// Enumerations.

class JsonEnumDescription {
public:
    struct Entry {
        std::uint64_t value;
        std::string name;
    };
    bool Flags() const { return flags_; }
    bool AsString() const { return asString_; }
    const std::vector<Entry>& Entries() const { return entries_; }
    // The name of a value; flag combinations as "A, B". Empty when the value
    // has no name (then it is written as its number).
    std::string NameOf(std::uint64_t value) const;
    // A decimal number or defined names ("A, B" for flags), case-sensitive.
    bool Parse(std::string_view text, bool isSigned, std::uint64_t& value) const;

private:
    template <class E>
    friend class JsonEnumDescriptor;
    bool flags_ = false;
    bool asString_ = false;
    std::vector<Entry> entries_;
};

template <class E>
class JsonEnumDescriptor {
public:
    explicit JsonEnumDescriptor(JsonEnumDescription& d) : d_(d) {}
    JsonEnumDescriptor& Value(E value, std::string name) {
        d_.entries_.push_back(
            {static_cast<std::uint64_t>(static_cast<std::underlying_type_t<E>>(value)), std::move(name)});
        return *this;
    }
    // Values combine as bit flags.
    JsonEnumDescriptor& Flags() {
        d_.flags_ = true;
        return *this;
    }
    // SerializeToJsonAsStringAttribute on the enumeration type.
    JsonEnumDescriptor& AsString() {
        d_.asString_ = true;
        return *this;
    }

private:
    JsonEnumDescription& d_;
};

template <class E>
concept JsonDescribedEnum = std::is_enum_v<E> && requires(JsonEnumDescriptor<E>& d) {
    DescribeJsonEnum(d);
};

// The names of E; empty for an enumeration without DescribeJsonEnum.
template <class E>
const JsonEnumDescription& EnumDescriptionOf() {
    static const JsonEnumDescription d = [] {
        JsonEnumDescription r;
        if constexpr (JsonDescribedEnum<E>) {
            JsonEnumDescriptor<E> b(r);
            DescribeJsonEnum(b);
        }
        return r;
    }();
    return d;
}

// ---------------------------------------------------------------------------
// Polymorphic types for "core_InstanceType": a view over the installed
// TypeRegistry. A type declared there with .FieldDescriptions(JsonTypes::Entry<T>())
// (JsonTypes::Declare<T> does both) is found by its registered and former names.

struct JsonPolymorphicType {
    const JsonTypeDescription* description = nullptr;
    void* (*create)() = nullptr;
    void (*destroy)(void*) = nullptr;
    void (*read)(void* object, const PropertyTree& tree) = nullptr;
    void (*write)(const void* object, JsonSerializationArgs& args, bool encodeType) = nullptr;
    // A pointer to the most derived object seen as `target`; nullptr when it is no `target`.
    void* UpcastTo(void* object, std::type_index target) const;
};

class JsonTypes {
public:
    // The entry of T, for TypeBuilder::FieldDescriptions of the type registry.
    template <class T>
    static JsonPolymorphicType Entry();
    // Declares T in `catalogue` under its described name, with its entry.
    template <class T>
    static TypeBuilder<T> Declare(TypeCatalogue& catalogue);
    // The name written as "core_InstanceType": the described name, else the
    // name the installed type registry knows the type by.
    static std::string RegisteredNameOf(const JsonTypeDescription& d);
    // The entry of a type of the installed registry, by registered name
    // (", Version=..." parts ignored), former name or C++ type; empty when the
    // type is unknown or declared without an entry. It keeps that registry alive.
    static std::shared_ptr<const JsonPolymorphicType> Find(std::string_view name);
    static std::shared_ptr<const JsonPolymorphicType> Find(std::type_index type);
};

}  // namespace velmora::serialization
