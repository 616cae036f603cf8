#include <velmora/facade/property_list.h>

#include <plist/plist.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace velmora::facade {
namespace {

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistFree>;

std::string RealText(double value) {
    std::array<char, 64> buffer{};
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    if (ec != std::errc()) return {};
    return std::string(buffer.data(), end);
}

std::string ValueText(plist_t node) {
    switch (plist_get_node_type(node)) {
        case PLIST_STRING: {
            // libplist's copying getter asserts (aborts) when a binary
            // list's string holds a NUL byte; the text ends at the first NUL.
            std::uint64_t length = 0;
            const char* text = plist_get_string_ptr(node, &length);
            return text ? std::string(text, strnlen(text, static_cast<std::size_t>(length))) : std::string();
        }
        case PLIST_BOOLEAN: {
            std::uint8_t value = 0;
            plist_get_bool_val(node, &value);
            return value ? "TRUE" : "FALSE";
        }
        case PLIST_UINT: {
            // The reader keeps negative integers as their 64-bit two's complement.
            std::uint64_t value = 0;
            plist_get_uint_val(node, &value);
            if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return std::to_string(static_cast<std::int64_t>(value));
            return std::to_string(value);
        }
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node, &value);
            return RealText(value);
        }
        default: return {};
    }
}

}  // namespace

PropertyListReadResult ReadPropertyList(std::string_view data) {
    PropertyListReadResult result;
    if (data.empty()) {
        result.error = "the property list is empty";
        return result;
    }
    if (data.size() > std::numeric_limits<std::uint32_t>::max()) {
        result.error = "the property list is too large";
        return result;
    }
    plist_t raw = nullptr;
    const auto length = static_cast<std::uint32_t>(data.size());
    if (plist_is_binary(data.data(), length)) {
        // A binary list is read through its XML text: libplist 2.2 asserts
        // (aborts) when asked for a key of a binary list that holds a NUL
        // byte; its XML writer ends such a text at the NUL instead.
        plist_t binary = nullptr;
        plist_from_bin(data.data(), length, &binary);
        PlistPtr parsed(binary);
        char* xml = nullptr;
        std::uint32_t xmlLength = 0;
        if (parsed) plist_to_xml(parsed.get(), &xml, &xmlLength);
        if (xml) {
            plist_from_xml(xml, xmlLength, &raw);
            std::free(xml);
        }
    } else {
        plist_from_xml(data.data(), length, &raw);
    }
    PlistPtr root(raw);
    if (!root) {
        result.error = "the property list could not be parsed";
        return result;
    }
    if (plist_get_node_type(root.get()) != PLIST_DICT) {
        result.error = "the root of the property list is not a dictionary";
        return result;
    }
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(root.get(), &it);
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(root.get(), it, &key, &value);
        if (!key) break;
        result.values[key] = value ? ValueText(value) : std::string();
        std::free(key);
    }
    std::free(it);
    return result;
}

}  // namespace velmora::facade
