/*
 * Checks that header names match without regard to case and that repeated fields are kept until
 * they are set or removed.
 */
#include <velmora/platform/http/http_headers.h>

#include <gtest/gtest.h>

namespace velmora::platform::http {
namespace {

TEST(HttpHeadersTest, LooksUpNamesCaseInsensitivelyAndKeepsRepeatedFields) {
    HttpHeaders h{{"Set-Cookie", "a=1"}, {"Content-Type", "text/html"}, {"set-cookie", "b=2"}};
    EXPECT_EQ(h.Get("content-type"), "text/html");
    EXPECT_EQ(h.Get("SET-COOKIE"), "a=1");
    // Both values come back in insertion order, while Get returns the first.
    EXPECT_EQ(h.GetAll("Set-Cookie"), (std::vector<std::string>{"a=1", "b=2"}));
    EXPECT_FALSE(h.Get("Location").has_value());
    EXPECT_EQ(h.GetOr("Location", "none"), "none");

    // Replaces both cookies with one field, so three fields become two, and removing the content
    // type leaves one.
    h.Set("SET-COOKIE", "c=3");
    EXPECT_EQ(h.GetAll("set-cookie"), (std::vector<std::string>{"c=3"}));
    EXPECT_EQ(h.Remove("content-TYPE"), 1u);
    EXPECT_FALSE(h.Contains("Content-Type"));
    EXPECT_EQ(h.Size(), 1u);
}

}  // namespace
}  // namespace velmora::platform::http
