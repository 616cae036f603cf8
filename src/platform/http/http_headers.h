#pragma once
// An ordered list of HTTP header fields. Names compare case-insensitively; a
// name may occur several times (Set-Cookie, Vary, ...), in arrival order.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::platform::http {

class HttpHeaders {
public:
    using Field = std::pair<std::string, std::string>;

    HttpHeaders() = default;
    HttpHeaders(std::initializer_list<Field> fields) : fields_(fields) {}

    // Appends a field, keeping any earlier ones of the same name.
    void Add(std::string name, std::string value);
    // Replaces every field of that name with one field.
    void Set(std::string name, std::string value);
    // Removes every field of that name; returns how many were removed.
    std::size_t Remove(std::string_view name);
    void Clear() { fields_.clear(); }

    bool Contains(std::string_view name) const;
    // The first value of the name, or nothing.
    std::optional<std::string> Get(std::string_view name) const;
    // The first value of the name, or an empty text.
    std::string GetOr(std::string_view name, std::string_view fallback = {}) const;
    // Every value of the name, in order.
    std::vector<std::string> GetAll(std::string_view name) const;

    const std::vector<Field>& Fields() const { return fields_; }
    std::size_t Size() const { return fields_.size(); }
    bool Empty() const { return fields_.empty(); }
    auto begin() const { return fields_.begin(); }
    auto end() const { return fields_.end(); }

    static bool NameEquals(std::string_view a, std::string_view b);

private:
    std::vector<Field> fields_;
};

}  // namespace velmora::platform::http
