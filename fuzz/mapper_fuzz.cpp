// Reads arbitrary text into the house-ad queue answer and, as a configuration
// document, into the registry's settings node. Errors are fine; crashes,
// hangs and sanitizer reports are not.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <velmora/config/config.h>
#include "queue_shapes.h"
#include "quiet_engine.h"
#include <velmora/registry/services_facade_config_node.h>
#include <velmora/serialization/json_serializer.h>
#include <velmora/serialization/json_text.h>
#include <velmora/support/errors.h>

using namespace velmora;
namespace Json = velmora::serialization::Json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The engine keeps the log lines off stderr; its console is emptied each run.
    auto* engine = &fuzz::QuietEngine();
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        auto answer = Json::DeserializeFromString<queue_shapes::QueueResponse>(text);
        if (answer) (void)Json::SerializeToString(*answer);
    } catch (const velmora::Exception&) {
    }
    try {
        auto tree = Json::GetPropertyTreeFromJson(text);
        if (tree) {
            config::Config config(tree);
            if (auto node = config.GetConfigNode<registry::ServicesFacadeConfigNode>())
                (void)Json::SerializeToString(*node);
        }
    } catch (const velmora::Exception&) {
    }
    engine->GetConsole().Clear();
    return 0;
}
