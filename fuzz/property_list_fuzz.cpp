// Reads arbitrary bytes as a property list (XML or binary), as the facade
// reads the app's settings. Either there are values or an error text, never
// both; no crash, no sanitizer report.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <velmora/facade/property_list.h>  // layer-exception: the reader is compiled into this target (fuzz/CMakeLists.txt)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto result = velmora::facade::ReadPropertyList(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!result.Ok() && !result.values.empty()) std::abort();
    return 0;
}
