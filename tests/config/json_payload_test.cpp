// Request bodies for the HTTP client, from described objects.
#include <velmora/config/json_payload.h>

#include <gtest/gtest.h>

#include <string>

#include <velmora/platform/http/http_request.h>
#include <velmora/serialization/json_type_description.h>
#include <velmora/support/errors.h>

namespace velmora::config {
namespace {

// Gives the payload something to serialize: Describe registers the member under the JSON name "v",
// so a Box becomes an object with that one key.
template <class V>
struct Box {
    V v{};
    static void Describe(serialization::JsonTypeDescriptor<Box>& d) { d.Field("v", &Box::v); }
};

TEST(JsonPayloadTest, BodiesForTheHttpClient) {
    const auto payload = JsonPayload::CreatePostFromObject(Box<std::string>{"\xC3\xA9"});
    EXPECT_EQ(payload.Payload(), "{\"v\":\"\xC3\xA9\"}");
    EXPECT_EQ(payload.BinaryData().size(), payload.Payload().size());
    EXPECT_STREQ(JsonPayload::ContentType, "application/json");
    EXPECT_STREQ(JsonPayload::DefaultMethod, "POST");
    EXPECT_FALSE(JsonPayload::AttachToUri);
    const auto request = payload.ToRequest("https://example.test/api/queue");
    EXPECT_EQ(request.method, platform::http::HttpMethod::Post);
    EXPECT_EQ(request.body, payload.Payload());

    JsonHttpContent content(Box<int>{1});
    platform::http::HttpRequest r;
    content.ApplyTo(r);
    EXPECT_EQ(r.body, R"({"v":1})");
    EXPECT_EQ(content.ContentTypeHeader(), "application/json; charset=utf-8");
    JsonHttpContent wide(Box<int>{1}, "utf-16");
    // The body {"v":1} has 7 characters and UTF-16 takes two bytes for each, so 14 leaves no room
    // for a byte order mark.
    EXPECT_EQ(wide.Body().size(), 14u);
    // An encoding name it does not know is refused on construction, before any request is touched.
    EXPECT_THROW(JsonHttpContent(Box<int>{1}, "latin-9"), ArgumentException);
}

}  // namespace
}  // namespace velmora::config
