/*
 * Checks that the throwExceptions property decides whether Exceptions::Throw throws or only logs.
 * The binding receives the diagnostics subtree and then follows later changes to it, whether they
 * come from a merged patch or from setting the property directly. The switch is static state, so
 * each test ends by deinitializing it.
 */
#include <velmora/config/exceptions_binding.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine_harness.h"
#include <velmora/foundation/exceptions.h>
#include <velmora/platform/engine/engine.h>
#include <velmora/serialization/json_text.h>

namespace velmora::config {
namespace {

namespace fs = std::filesystem;
using foundation::Exceptions;

class ExceptionsBindingTest : public ::testing::Test {
protected:
    void TearDown() override { Exceptions::Deinitialize(); }
    // Error lines of errors reported instead of thrown.
    std::size_t Reported(const std::string& message) {
        std::size_t n = 0;
        // Find matches on text alone, so the type check leaves out lines of other severities with
        // the same message.
        for (const auto& line : h->GetConsole().Find("Exception has not been thrown! " + message))
            n += line.type == platform::engine::LogType::Error;
        return n;
    }

    velmora::testing::EngineHarness h;
};

TEST_F(ExceptionsBindingTest, FollowsTheConfiguredSwitchLive) {
    auto config = serialization::Json::GetPropertyTreeFromJson(R"({"diagnostics":{"throwExceptions":"True"}})");
    ExceptionsBinding::Initialize(config->GetPropertyTree("diagnostics"));
    EXPECT_THROW(Exceptions::Throw(InvalidOperationException("one")), InvalidOperationException);

    config->Update(*serialization::Json::GetPropertyTreeFromJson(R"({"diagnostics":{"throwExceptions":"false"}})"));
    EXPECT_FALSE(Exceptions::ThrowExceptions());
    EXPECT_NO_THROW(Exceptions::Throw(InvalidOperationException("two")));
    EXPECT_EQ(Reported("two"), 1u);

    // This bypasses Update, so the binding must react to the property itself. The spellings
    // "True", "false" and "TRUE" also show that case does not matter.
    config->GetProperty("diagnostics/throwExceptions")->SetValue("TRUE");
    EXPECT_TRUE(Exceptions::ThrowExceptions());

    Exceptions::Deinitialize();  // stops following; the switch in force stays
    config->GetProperty("diagnostics/throwExceptions")->SetValue("false");
    EXPECT_TRUE(Exceptions::ThrowExceptions());
}

TEST_F(ExceptionsBindingTest, BooleanSwitchAndMissingKeyDefaultToThrowing) {
    ExceptionsBinding::Initialize(nullptr);  // no diagnostics subtree: "true"
    EXPECT_TRUE(Exceptions::ThrowExceptions());
    auto config = serialization::Json::GetPropertyTreeFromJson(R"({"a":{"throwExceptions":false},"b":{}})");
    ExceptionsBinding::Initialize(config->GetPropertyTree("a"));
    EXPECT_FALSE(Exceptions::ThrowExceptions());
    // The subtree exists but lacks the key. The switch was false just before, so reading true
    // proves the default was applied and not left over.
    ExceptionsBinding::Initialize(config->GetPropertyTree("b"));
    EXPECT_TRUE(Exceptions::ThrowExceptions());
}

}  // namespace
}  // namespace velmora::config
