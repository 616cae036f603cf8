#pragma once
// A scalar read from (or written as) JSON: its text plus its kind.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <velmora/serialization/smart_property.h>

namespace velmora::serialization {

enum class JsonObjectType : std::int32_t { String = 0, Object = 1, Number = 2, Boolean = 3, Array = 4, Null = 5 };

class JsonProperty : public SmartProperty {
public:
    JsonProperty() : JsonProperty(std::string(), JsonObjectType::String) {}
    explicit JsonProperty(std::string value) : JsonProperty(std::move(value), JsonObjectType::String) {}
    JsonProperty(std::string value, JsonObjectType objectType)
        : SmartProperty(std::move(value)),
          objectType_(objectType),
          enquoteValue_(objectType == JsonObjectType::String) {}

    JsonObjectType ObjectType() const noexcept { return objectType_; }
    void SetObjectType(JsonObjectType type) noexcept { objectType_ = type; }
    // Whether the writer puts the value in quotes.
    bool EnquoteValue() const noexcept { return enquoteValue_; }
    void SetEnquoteValue(bool enquote) noexcept { enquoteValue_ = enquote; }

    // Fills a fresh property without notification: text, kind and quoting.
    void Assign(std::string_view text, JsonObjectType type) {
        MutableValue().assign(text.data(), text.size());
        objectType_ = type;
        enquoteValue_ = type == JsonObjectType::String;
    }

    std::shared_ptr<SmartProperty> Clone() const override {
        auto p = std::make_shared<JsonProperty>(Value(), objectType_);
        p->enquoteValue_ = enquoteValue_;
        return p;
    }

private:
    JsonObjectType objectType_;
    bool enquoteValue_;
};

}  // namespace velmora::serialization
