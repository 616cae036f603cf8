/*
 * Turns already serialized JSON text into HTTP request bodies. One type builds a whole POST; the
 * other encodes its text once, in the constructor, and later copies the bytes and matching content
 * type onto a caller's request.
 */
#include <velmora/config/json_payload.h>

#include <cctype>

#include <velmora/support/errors.h>
#include <velmora/support/utf.h>

namespace velmora::config {

// The bytes are read from payload_, not from the moved-from parameter, so payload_ must stay
// declared before binary_.
JsonPayload::JsonPayload(std::string payload)
    : payload_(std::move(payload)), binary_(payload_.begin(), payload_.end()) {}

platform::http::HttpRequest JsonPayload::ToRequest(std::string url, platform::http::HttpHeaders headers) const {
    return platform::http::HttpRequest::MakePost(std::move(url), payload_, ContentType, std::move(headers));
}

JsonHttpContent::JsonHttpContent(std::string text, std::string_view encoding, Tag) : text_(std::move(text)) {
    std::string e;
    // tolower is undefined for negative values, hence the cast to unsigned char.
    for (char c : encoding) e += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (e == "utf-8" || e == "utf8") {
        charset_ = "utf-8";
        body_ = text_;
    } else if (e == "utf-16" || e == "utf-16le" || e == "unicode") {
        charset_ = "utf-16";
        const std::u16string units = utf::Utf8ToUtf16(text_).text;
        body_.reserve(units.size() * 2);
        for (char16_t u : units) {
            // Low byte first and no byte order mark: U+20AC becomes AC 20.
            body_ += static_cast<char>(u & 0xFF);
            body_ += static_cast<char>(u >> 8);
        }
    } else {
        throw ArgumentException("Unsupported encoding '" + std::string(encoding) + "'", std::string("encoding"));
    }
}

std::string JsonHttpContent::ContentTypeHeader() const { return std::string(MediaType) + "; charset=" + charset_; }

void JsonHttpContent::ApplyTo(platform::http::HttpRequest& request) const {
    request.body = body_;
    request.headers.Set("Content-Type", ContentTypeHeader());
}

}  // namespace velmora::config
