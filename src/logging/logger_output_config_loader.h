#pragma once
// Providers of output configurations, found when the logger is built.
// Providers are registered by factory (in discovery order); the type
// registry, or a program before its first log line, fills this list.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <velmora/logging/logger_output_config.h>
#include <velmora/support/event.h>

namespace velmora::logging {

class ILoggerOutputConfigLoader {
public:
    virtual ~ILoggerOutputConfigLoader() = default;
    // (newConfig, oldConfig): the provider's configuration was replaced or
    // changed; either may be null.
    Event<std::shared_ptr<ILoggerOutputConfig>, std::shared_ptr<ILoggerOutputConfig>> LoggerOutputConfigChangedFrom;
    virtual bool AutogenerateCategories() const = 0;
    // The configuration to register, or nullptr for none.
    virtual std::shared_ptr<ILoggerOutputConfig> Load() = 0;
};

class LoggerOutputConfigLoaders {
public:
    using Factory = std::function<std::unique_ptr<ILoggerOutputConfigLoader>()>;
    struct Entry {
        std::string typeName;
        Factory create;
    };
    // A second registration of the same type name is ignored.
    static void Register(std::string typeName, Factory create);
    static std::vector<Entry> All();
};

}  // namespace velmora::logging
