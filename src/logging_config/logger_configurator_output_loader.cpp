/*
 * Loads the configurator's settings node for the logger and passes on later changes to it. The
 * last loaded node sits in a process-wide slot, which the static accessor, the category flag and
 * the change handler all read.
 */
#include <velmora/logging_config/logger_configurator_output_loader.h>

#include <exception>
#include <string>

#include <velmora/config/config_tools.h>
#include <velmora/platform/engine/console.h>
#include <velmora/platform/engine/engine.h>

namespace velmora::logging_config {

namespace {
std::shared_ptr<LoggerConfiguratorConfigNode>& SharedNode() {
    // Referenced by the logger until process exit.
    static auto* node = new std::shared_ptr<LoggerConfiguratorConfigNode>();
    return *node;
}
}  // namespace

std::shared_ptr<LoggerConfiguratorConfigNode> LoggerConfiguratorOutputLoader::LoggerOutputConfig() {
    return SharedNode();
}

void LoggerConfiguratorOutputLoader::ResetForTests() { SharedNode().reset(); }

bool LoggerConfiguratorOutputLoader::AutogenerateCategories() const {
    const auto& node = SharedNode();
    return node && node->CurrentBuildFilterSettings().autogenerateCategories;
}

std::shared_ptr<logging::ILoggerOutputConfig> LoggerConfiguratorOutputLoader::Load() {
    auto* engine = platform::engine::Engine::Instance();
    if (!engine || engine->App().isEditor) return nullptr;
    // The old subscription is dropped before the load can fail, so a failed reload leaves this
    // instance silent about the earlier node. The shared slot keeps its previous value in that
    // case.
    nodeUpdated_ = ScopedSubscription();

    std::shared_ptr<config::Config> config;
    try {
        config = config::ConfigTools::LoadConfig();
    } catch (const std::exception& e) {
        // The logger is being built: write to the console directly.
        platform::engine::debug::LogError(std::string("Logger configuration is not loaded: ") + e.what());
        return nullptr;
    }
    if (!config) return nullptr;
    auto node = config->GetConfigNode<LoggerConfiguratorConfigNode>();
    if (!node) return nullptr;

    // The slot is filled before subscribing because the handler reads the node from it.
    SharedNode() = node;
    nodeUpdated_ = node->UpdatedExternally().Subscribe([this] { OnConfigNodeUpdatedExternally(); });
    return node;
}

void LoggerConfiguratorOutputLoader::OnConfigNodeUpdatedExternally() {
    // A patch alters the node in place, so the same pointer is passed as both the new and the old
    // configuration.
    const std::shared_ptr<logging::ILoggerOutputConfig> node = SharedNode();
    LoggerOutputConfigChangedFrom.Raise(node, node);
}

}  // namespace velmora::logging_config
