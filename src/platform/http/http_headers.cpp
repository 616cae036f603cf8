/*
 * Stores header fields in a vector in the order they were added and answers lookups by scanning it
 * from the front. Every name comparison goes through NameEquals, so adding, replacing and finding
 * agree on what counts as the same name.
 */
#include <velmora/platform/http/http_headers.h>

#include <algorithm>

namespace velmora::platform::http {

namespace {
// Folds ASCII letters only, whatever the locale; other bytes compare as they are.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

bool HttpHeaders::NameEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

void HttpHeaders::Add(std::string name, std::string value) { fields_.emplace_back(std::move(name), std::move(value)); }

void HttpHeaders::Set(std::string name, std::string value) {
    // Must come before Add, or the new field would be removed too. The field moves to the end:
    // A:1, B:2, a:3 after Set("A", "4") is B:2, A:4.
    Remove(name);
    Add(std::move(name), std::move(value));
}

std::size_t HttpHeaders::Remove(std::string_view name) {
    const auto before = fields_.size();
    std::erase_if(fields_, [&](const Field& f) { return NameEquals(f.first, name); });
    return before - fields_.size();
}

bool HttpHeaders::Contains(std::string_view name) const {
    return std::any_of(fields_.begin(), fields_.end(), [&](const Field& f) { return NameEquals(f.first, name); });
}

std::optional<std::string> HttpHeaders::Get(std::string_view name) const {
    for (const auto& f : fields_)
        if (NameEquals(f.first, name)) return f.second;
    return std::nullopt;
}

std::string HttpHeaders::GetOr(std::string_view name, std::string_view fallback) const {
    auto v = Get(name);
    // The fallback is for a missing name only; a field present with an empty value returns empty
    // text.
    return v ? *v : std::string(fallback);
}

std::vector<std::string> HttpHeaders::GetAll(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& f : fields_)
        if (NameEquals(f.first, name)) out.push_back(f.second);
    return out;
}

}  // namespace velmora::platform::http
