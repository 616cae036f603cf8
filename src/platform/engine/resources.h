#pragma once
// Text and binary resources by name ("Core/config"), as the engine ships
// them. Misses are reported on the console and yield nothing. Safe from any
// thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform::engine {

class Resources {
public:
    virtual ~Resources() = default;

    virtual std::optional<std::string> LoadText(std::string_view name) const = 0;
    virtual std::optional<std::vector<std::uint8_t>> LoadBytes(std::string_view name) const = 0;
    // Whether a name resolves to a resource, without console output.
    virtual bool Exists(std::string_view name) const = 0;
};

}  // namespace velmora::platform::engine
