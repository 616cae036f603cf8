// Reads arbitrary text as the Fenn queue answer, as the house-ad source does.
// An answer that reads is written back, and the written text must read again
// to the same text. Errors are fine; crashes, hangs and sanitizer reports
// are not.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <velmora/crosspromo/fenn_messages.h>
#include "quiet_engine.h"
#include <velmora/serialization/json_serializer.h>
#include <velmora/serialization/json_text.h>
#include <velmora/support/errors.h>

namespace Json = velmora::serialization::Json;
using velmora::crosspromo::QueueResponse;

namespace {

template <class List>
std::size_t Walk(const List& list) {
    std::size_t urls = 0;
    for (const auto& element : list) {
        if (!element) continue;  // null elements are skipped
        urls += element->clickUrl.size() + element->impressionUrl.size();
        if (element->assets) ++urls;
    }
    return urls;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto& engine = velmora::fuzz::QuietEngine();
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string first;
    try {
        auto answer = Json::DeserializeFromString<QueueResponse>(text);
        if (!answer) {
            engine.GetConsole().Clear();
            return 0;
        }
        if (const auto& units = answer->queueAdUnits)
            (void)(Walk(units->banners) + Walk(units->interstitials) + Walk(units->rewarded) +
                   Walk(units->embeddedSquares));
        first = Json::SerializeToString(*answer);
    } catch (const velmora::Exception&) {
        engine.GetConsole().Clear();
        return 0;
    }
    const auto again = Json::DeserializeFromString<QueueResponse>(first);
    const std::string second = again ? Json::SerializeToString(*again) : std::string("<null>");
    if (first != second) {
        std::fprintf(stderr, "written: %s\nread back and written: %s\n", first.c_str(), second.c_str());
        std::abort();
    }
    engine.GetConsole().Clear();
    return 0;
}
