#pragma once
// Request bodies built from objects for the HTTP client.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <velmora/platform/http/http_request.h>
#include <velmora/serialization/json_serializer.h>

namespace velmora::config {

// A web request body holding an object as JSON text.
class JsonPayload {
public:
    static constexpr const char* ContentType = "application/json";
    static constexpr const char* DefaultMethod = "POST";
    static constexpr bool AttachToUri = false;

    template <class V>
    static JsonPayload CreatePostFromObject(const V& value) {
        return JsonPayload(serialization::Json::SerializeToString(value));
    }

    const std::string& Payload() const { return payload_; }
    // The UTF-8 bytes of Payload.
    const std::vector<std::uint8_t>& BinaryData() const { return binary_; }

    // A POST of this body to `url` with "Content-Type: application/json".
    platform::http::HttpRequest ToRequest(std::string url, platform::http::HttpHeaders headers = {}) const;

private:
    explicit JsonPayload(std::string payload);
    std::string payload_;
    std::vector<std::uint8_t> binary_;
};

// An HTTP string body with the JSON text of an object, media type
// "application/json". Encodings: "utf-8" (default) and "utf-16" (little
// endian, as the platform's Unicode encoding).
class JsonHttpContent {
public:
    static constexpr const char* MediaType = "application/json";

    template <class V>
    explicit JsonHttpContent(const V& value, std::string_view encoding = "utf-8")
        : JsonHttpContent(serialization::Json::SerializeToString(value), encoding, Tag{}) {}

    // The encoded bytes.
    const std::string& Body() const { return body_; }
    const std::string& Text() const { return text_; }
    // "application/json; charset=utf-8"
    std::string ContentTypeHeader() const;
    // Puts the body and the content type on the request.
    void ApplyTo(platform::http::HttpRequest& request) const;

private:
    struct Tag {};
    JsonHttpContent(std::string text, std::string_view encoding, Tag);
    std::string text_;
    std::string charset_;
    std::string body_;
};

}  // namespace velmora::config
