// Composite formatting of arbitrary format strings and number formats. The
// first 8 bytes (when there are that many) pick the numbers; the rest is the
// format. A malformed format is a FormatException; nothing else may escape,
// crash or trip a sanitizer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <velmora/support/errors.h>
#include <velmora/support/format.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::int64_t whole = -1234567;
    double real = -9876.54321;
    if (size >= sizeof whole) {
        std::memcpy(&whole, data, sizeof whole);
        std::memcpy(&real, data, sizeof real);
        data += sizeof whole;
        size -= sizeof whole;
    }
    const std::string_view format(reinterpret_cast<const char*>(data), size);
    const std::uint64_t unsignedWhole = static_cast<std::uint64_t>(whole);
    const float single = static_cast<float>(real);
    const std::optional<int> none;
    try {
        (void)velmora::Format(format, whole, real, "text", 'c', true, unsignedWhole, single, none, u"utf16");
    } catch (const velmora::FormatException&) {
    }
    // The format as a number format: standard ("F2", "X8") or custom ("#,##0.00;(0)").
    if (size <= 256) {
        const auto asNumberFormat = [&](const auto& value) {
            try {
                (void)velmora::ToTextString(value, format);
            } catch (const velmora::FormatException&) {
            }
        };
        asNumberFormat(whole);
        asNumberFormat(unsignedWhole);
        asNumberFormat(real);
        asNumberFormat(single);
        asNumberFormat(static_cast<std::int8_t>(whole));
    }
    return 0;
}
