/*
 * Keeps the process-wide list of provider factories and turns it into configurations registered
 * with one logger. LoadOutputsConfigs creates the loaders, subscribes to each one's change event
 * and hands what Load returns to AddConfig; later events swap configurations on the same logger.
 * Factories registered after that pass are not picked up by it.
 */
#include <velmora/logging/logger_output_initializer.h>

#include <mutex>

#include <velmora/logging/logger.h>
#include <velmora/logging/logger_output_config_loader_testing.h>

namespace velmora::logging {

namespace {
struct LoaderTable {
    std::mutex m;
    std::vector<LoggerOutputConfigLoaders::Entry> entries;
};
// Allocated once and never deleted, so the table stays usable during static initialization and
// destruction.
LoaderTable& Loaders() {
    static LoaderTable* table = new LoaderTable();
    return *table;
}
}  // namespace

void LoggerOutputConfigLoaders::Register(std::string typeName, Factory create) {
    auto& t = Loaders();
    std::lock_guard lock(t.m);
    for (const auto& e : t.entries)
        if (e.typeName == typeName) return;
    t.entries.push_back({std::move(typeName), std::move(create)});
}

// Returns a copy, so the factories run without the mutex held and one that calls Register does not
// deadlock.
std::vector<LoggerOutputConfigLoaders::Entry> LoggerOutputConfigLoaders::All() {
    auto& t = Loaders();
    std::lock_guard lock(t.m);
    return t.entries;
}

void ClearLoggerOutputConfigLoadersForTests() {
    auto& t = Loaders();
    std::lock_guard lock(t.m);
    t.entries.clear();
}

std::vector<std::unique_ptr<ILoggerOutputConfigLoader>> LoggerOutputInitializer::GetOutputLoaders() const {
    std::vector<std::unique_ptr<ILoggerOutputConfigLoader>> found;
    for (const auto& entry : LoggerOutputConfigLoaders::All()) {
        // A provider that cannot be created is skipped.
        try {
            if (!entry.create) continue;
            if (auto loader = entry.create()) found.push_back(std::move(loader));
        } catch (...) {
        }
    }
    return found;
}

void LoggerOutputInitializer::LoadOutputsConfigs() {
    loaders_ = GetOutputLoaders();
    if (loaders_.empty()) {
        logger_.SetAutogenerateCategories(true);
        return;
    }
    bool autogenerate = false;
    for (auto& loader : loaders_) {
        // Subscribing before Load lets a change raised during Load reach the handler.
        subscriptions_.emplace_back(loader->LoggerOutputConfigChangedFrom.Subscribe(
            [this](std::shared_ptr<ILoggerOutputConfig> newConfig, std::shared_ptr<ILoggerOutputConfig> oldConfig) {
                OutputLoaderOnLoggerOutputConfigChangedFrom(newConfig, oldConfig);
            }));
        if (auto config = loader->Load()) {
            logger_.AddConfig(config);
            // A loader that supplied no configuration has no say here; one true among the others
            // is enough.
            autogenerate = autogenerate || loader->AutogenerateCategories();
        }
    }
    logger_.SetAutogenerateCategories(autogenerate);
}

void LoggerOutputInitializer::OutputLoaderOnLoggerOutputConfigChangedFrom(
    const std::shared_ptr<ILoggerOutputConfig>& newConfig, const std::shared_ptr<ILoggerOutputConfig>& oldConfig) {
    // Removal comes first because both arguments may be the same object, changed in place:
    // AddConfig would reject it as already registered, and its category rules would not be read
    // again.
    if (oldConfig) logger_.RemoveConfig(oldConfig.get());
    if (newConfig) logger_.AddConfig(newConfig);
    bool autogenerate = false;
    for (const auto& loader : loaders_) autogenerate = autogenerate || loader->AutogenerateCategories();
    logger_.SetAutogenerateCategories(autogenerate);
}

}  // namespace velmora::logging
