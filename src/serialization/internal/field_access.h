#pragma once
// Internal to the object mapper: included by serialization/json_serializer.h
// after its public declarations (include that header, not this one).
// Typed access to one member of a described class.
#include <memory>

namespace velmora::serialization::detail {

template <class T, class V>
class FieldAccess final : public JsonFieldAccess {
public:
    explicit FieldAccess(V T::*m) : m_(m) {}
    void Write(const void* object, JsonSerializationArgs& args, const JsonFieldInfo& field) const override {
        WriteValue(args, static_cast<const T*>(object)->*m_, &field,
                   field.Has(JsonMarker::EncodeInstanceTypeToJsonAttribute));
    }
    void ReadScalar(void* object, const JsonProperty& value, const JsonFieldInfo& field) const override {
        detail::ReadScalar(value, static_cast<T*>(object)->*m_, field.Name());
    }
    void ReadTree(void* object, const PropertyTree& tree, const JsonFieldInfo& field) const override {
        V& target = static_cast<T*>(object)->*m_;
        if constexpr (IsStdArray<V>::value || IsOptional<V>::value || IsUniquePtr<V>::value || IsSharedPtr<V>::value ||
                      MapLike<V> || Custom<V> || JsonDescribed<V>) {
            detail::ReadTree(tree, target);
        } else if constexpr (ListLike<V>) {
            // A list read into a field starts empty.
            V fresh{};
            detail::ReadTree(tree, fresh);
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

}  // namespace velmora::serialization::detail
