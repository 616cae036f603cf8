// Reads arbitrary bytes as JSON, writes the tree back, and checks that the
// written text reads again to the same text. The reader's error lines stay
// on the quiet engine's console.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "quiet_engine.h"
#include <velmora/serialization/json_text.h>
#include <velmora/support/errors.h>

namespace Json = velmora::serialization::Json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto& engine = velmora::fuzz::QuietEngine();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string first;
    try {
        first = Json::GetJsonFromPropertyTree(*Json::GetPropertyTreeFromJson(text));
    } catch (const velmora::Exception&) {
        engine.GetConsole().Clear();
        return 0;
    }
    // Whatever was accepted must be written as text that reads back unchanged.
    const std::string second = Json::GetJsonFromPropertyTree(*Json::GetPropertyTreeFromJson(first));
    if (first != second) std::abort();
    (void)Json::GetJsonFromPropertyTree(*Json::GetPropertyTreeFromJson(first), true);
    engine.GetConsole().Clear();
    return 0;
}
