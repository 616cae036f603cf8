#pragma once
// Shared pieces of the registry tests: a fresh Core on a headless engine, a
// trace of service calls, and small service types.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine_harness.h"
#include <velmora/registry/async_core_service.h>
#include <velmora/registry/core.h>
#include <velmora/registry/core_testing.h>
#include <velmora/registry/core_startup.h>
#include <velmora/serialization/json_text.h>
#include <velmora/serialization/property_tree.h>
#include <velmora/support/type_registry.h>

namespace velmora::testing {

inline std::vector<std::string>& Trace() {
    static std::vector<std::string> trace;
    return trace;
}

// A synchronous service that records its initialization and teardown.
template <class Self>
struct Recorded : registry::CoreService {
protected:
    void OnInitialize() override { Trace().push_back(std::string("init ") + Self::kName); }
    void OnDeinitialize() override { Trace().push_back(std::string("deinit ") + Self::kName); }
};

// A synchronous service whose initialization never succeeds.
template <class Self>
struct Failing : virtual registry::ICoreService {
    bool IsInitialized() const override { return false; }
    void Initialize() override { Trace().push_back(std::string("fail ") + Self::kName); }
    void Deinitialize() override {}
};

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        registry::ResetCoreForTests();
        Trace().clear();
    }
    void TearDown() override {
        registry::ResetCoreForTests();
        TypeRegistry::Install(nullptr);
    }

    // Installs CoreCatalogue() + the test's types and the configuration.
    void Install(const TypeCatalogue& catalogue, std::string_view configJson = "{}") {
        TypeRegistry::Install(std::make_shared<TypeRegistry>(registry::CoreCatalogue() + catalogue));
        std::string json(configJson);
        registry::Core::SetConfigProvider([json] { return serialization::Json::GetPropertyTreeFromJson(json); });
    }
    // Runs Core::Initialize and returns the outcome (nullopt: not finished).
    std::optional<bool> Start() {
        auto result = std::make_shared<std::optional<bool>>();
        registry::Core::Initialize([result](bool ok) { *result = ok; });
        outcome_ = result;
        return *result;
    }
    std::optional<bool> Outcome() const { return outcome_ ? *outcome_ : std::nullopt; }
    bool Logged(std::string_view text) { return !engine_->GetConsole().Find(text).empty(); }
    std::string ConsoleText() {
        std::string all;
        for (const auto& l : engine_->GetConsole().Lines()) all += l.message + "\n";
        return all;
    }

    EngineHarness engine_;
    std::shared_ptr<std::optional<bool>> outcome_;
};

}  // namespace velmora::testing
