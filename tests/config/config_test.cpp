// Node lookup with defaults, the weak node cache, live patches and the
// three-way merge.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "apk_builder.h"
#include "config_test_nodes.h"
#include <velmora/foundation/application.h>
#include <velmora/platform/android_sim/simulated_android_runtime.h>
#include <velmora/serialization/json_text.h>
#include <velmora/support/errors.h>

namespace velmora::testing {
namespace {

using config::Config;
using config::ConfigTools;
using serialization::Json::GetJsonFromPropertyTree;
using serialization::Json::GetPropertyTreeFromJson;

// CrossPromo leaves out settings.url so that its default can be observed. One key is the
// registered type name of PlainNode, used by the lookup without a key, and "deep" is there for the
// lookup by path.
constexpr const char* kDocument = R"({"CrossPromo":{"x":7,"name":"fenn","settings":{"timeout":9}},"frozen":{"x":1},)"
                                  R"("Velmora.Tests.PlainNode, Tests":{"level":8},"deep":{"inner":{"x":42}}})";

class ConfigLookupTest : public ConfigFixture {
protected:
    void SetUp() override {
        // The base resets the static configuration state first. Boot then starts the engine, which
        // has to exist before LoadConfig can read the document.
        ConfigFixture::SetUp();
        Boot(kDocument);
        config_ = ConfigTools::LoadConfig();
    }
    std::shared_ptr<Config> config_;
};

TEST_F(ConfigLookupTest, NodeIsReadFromItsSubtreeAndSharedWhileHeld) {
    auto a = config_->GetDeserializedPropertyTree<CrossPromoNode>("CrossPromo");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->x, 7);
    EXPECT_EQ(a->name, "fenn");
    EXPECT_EQ(a->settings.timeout, 9);
    EXPECT_EQ(a->settings.url, "https://promo.invalid");  // absent member keeps its default
    // Comparing shared pointers checks identity, not contents: while `a` is held, the same key and
    // type must return the very same object.
    EXPECT_EQ(config_->GetDeserializedPropertyTree<CrossPromoNode>("CrossPromo"), a);
    EXPECT_EQ(ConfigTools::LoadConfig(), config_);

    // Weak cache: once nobody holds the node it is built anew.
    CrossPromoNode* first = a.get();
    // The value 100 marks this instance. Reading 7 after the release shows that the node was
    // rebuilt from the tree and that writing to a node does not alter the tree. Comparing
    // addresses would prove less, since the allocator may reuse the freed one.
    a->x = 100;
    a.reset();
    auto b = config_->GetDeserializedPropertyTree<CrossPromoNode>("CrossPromo");
    EXPECT_EQ(b->x, 7);
    EXPECT_EQ(config_->LiveObjectCount(), 1u);
    (void)first;
}

TEST_F(ConfigLookupTest, MissingKeyYieldsDefaultsLoggedOncePerLiveObject) {
    const char* message = "Could not find property tree data under absent. Defaulting values!";
    auto a = config_->GetDeserializedPropertyTree<CrossPromoNode>("absent");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->x, 0);
    EXPECT_EQ(a->name, "house");
    EXPECT_EQ(config_->GetDeserializedPropertyTree<CrossPromoNode>("absent"), a);
    // The second lookup is served from the cache because `a` is still held, so it logs nothing.
    // After the reset the defaults are built again and the count goes to 2.
    EXPECT_EQ(ConsoleCount(message), 1u);
    a.reset();
    EXPECT_TRUE(config_->GetDeserializedPropertyTree<CrossPromoNode>("absent"));
    EXPECT_EQ(ConsoleCount(message), 2u);
}

TEST_F(ConfigLookupTest, PathKeysAndTypedLookups) {
    // The slash steps down one level in the tree, so this reaches the object with x = 42.
    // FrozenNode's own key "frozen" plays no part when a path is passed.
    EXPECT_EQ(config_->GetDeserializedPropertyTree<FrozenNode>("deep/inner")->x, 42);
    // PromoSettings is not derived from ConfigNode; a struct with a Describe function is enough
    // for a lookup by path.
    EXPECT_EQ(config_->GetDeserializedPropertyTree<PromoSettings>("CrossPromo/settings")->timeout, 9);
    // A plain node is keyed by its registered type name.
    auto plain = config_->GetConfigNode<PlainNode>();
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->level, 8);
    // The derived key and the same key spelled out must share one cache entry, hence the same
    // object.
    EXPECT_EQ(config_->GetConfigNode<PlainNode>("Velmora.Tests.PlainNode, Tests"), plain);
    // Other types have no key of their own.
    EXPECT_FALSE(config_->GetConfigNode<CrossPromoNode>());
    // CrossPromoNode overrides Key(), yet the lookup without an argument does not use it. The
    // caller gets null and a log line, not an exception.
    EXPECT_EQ(ConsoleCount("Unable to retrieve config node key for config node of type "
                           "'Velmora.Tests.CrossPromoNode, Tests'"),
              1u);
}

TEST_F(ConfigLookupTest, RequestingAnotherTypeReplacesTheCachedObject) {
    // `promo` has to stay in scope although it is not read again: the cache is weak, so the type
    // mismatch arises only while the first object is alive.
    auto promo = config_->GetDeserializedPropertyTree<CrossPromoNode>("frozen");
    auto frozen = config_->GetDeserializedPropertyTree<FrozenNode>("frozen");
    ASSERT_TRUE(frozen);
    EXPECT_EQ(frozen->x, 1);
    EXPECT_EQ(ConsoleCount("Requested property tree as type 'Velmora.Tests.FrozenNode, Tests' is incompatible with "
                           "instance cache (type 'Velmora.Tests.CrossPromoNode, Tests')"),
              1u);
    // The replacement is now the cached object, so asking again with the new type finds it.
    EXPECT_EQ(config_->GetDeserializedPropertyTree<FrozenNode>("frozen"), frozen);
    // A base type of the cached object is compatible.
    EXPECT_EQ(config_->GetDeserializedPropertyTree<config::ConfigNode>("frozen").get(),
              static_cast<config::ConfigNode*>(frozen.get()));
}

TEST_F(ConfigLookupTest, LivePatchUpdatesHeldNodesAndRaisesUpdatedExternally) {
    auto promo = config_->GetDeserializedPropertyTree<CrossPromoNode>("CrossPromo");
    auto frozen = config_->GetDeserializedPropertyTree<FrozenNode>("frozen");
    int raised = 0;
    // The lambda captures `promo` by reference. A copied shared_ptr stored in the node's own event
    // would keep the node alive. The counter check inside shows that OnContentExternallyUpdated
    // has run once for each event, before the handlers.
    promo->UpdatedExternally() += [&] {
        ++raised;
        EXPECT_EQ(promo->contentUpdates, raised);  // the hook runs first
    };
    // The patch gives x as the string "1", which must convert to the int field. It also adds
    // weights, a key the document did not have, while name and settings.timeout are left out and
    // must survive.
    config_->Update(*GetPropertyTreeFromJson(
        R"({"CrossPromo":{"x":"1","settings":{"url":"https://x"},"weights":[3,4]},"frozen":{"x":5}})"));
    EXPECT_EQ(promo->x, 1);
    EXPECT_EQ(promo->name, "fenn");
    EXPECT_EQ(promo->settings.timeout, 9);
    EXPECT_EQ(promo->settings.url, "https://x");
    EXPECT_EQ(promo->weights, (std::vector<int>{3, 4}));
    // Three fields at different depths changed, but one Update call raises one event for the node.
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(frozen->x, 1);  // does not want external updates
    // The tree takes the patch even though the held node refuses it, so from here on the two
    // differ: 5 in the tree, 1 in the object.
    EXPECT_EQ(config_->GetProperty("frozen/x", ""), "5");

    // A patch that changes nothing raises nothing; null resets a field.
    config_->Update(*GetPropertyTreeFromJson(R"({"CrossPromo":{"x":1}})"));
    // The tree got x as the string "1" and now receives the number 1. The node already holds 1, so
    // this does not count as a change.
    EXPECT_EQ(raised, 1);
    config_->Update(*GetPropertyTreeFromJson(R"({"CrossPromo":{"name":null}})"));
    // Null gives the empty string, neither the old "fenn" nor the member's initial value "house".
    EXPECT_EQ(promo->name, "");
    EXPECT_EQ(raised, 2);
}

TEST_F(ConfigLookupTest, LivePatchErrors) {
    auto promo = config_->GetDeserializedPropertyTree<CrossPromoNode>("CrossPromo");
    config_->Update(*GetPropertyTreeFromJson(R"({"CrossPromo":{"nope":1,"x":2}})"));
    // An unknown field is logged and passed over. The x that follows it in the same patch is still
    // applied.
    EXPECT_EQ(ConsoleCount("Could not find field `nope` for object of type <Velmora.Tests.CrossPromoNode, Tests>"), 1u);
    EXPECT_EQ(promo->x, 2);
    // A patch naming an instance type is merged into the tree only.
    config_->Update(*GetPropertyTreeFromJson(R"({"CrossPromo":{"core_InstanceType":"Other, Tests","x":3}})"));
    // The held object keeps the 2 from the previous patch, while the tree moves on to 3.
    EXPECT_EQ(promo->x, 2);
    EXPECT_EQ(config_->GetProperty("CrossPromo/x", ""), "3");
}

TEST_F(ConfigLookupTest, DefaultNodeFollowsAPatchThatAddsItsKey) {
    // The key "later" is not in the document, so this node starts from defaults. It must still be
    // registered under that key, or the patch below could not reach it.
    auto node = config_->GetDeserializedPropertyTree<CrossPromoNode>("later");
    int raised = 0;
    node->UpdatedExternally() += [&] { ++raised; };
    config_->Update(*GetPropertyTreeFromJson(R"({"later":{"x":11}})"));
    EXPECT_EQ(node->x, 11);
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(config_->GetDeserializedPropertyTree<CrossPromoNode>("later"), node);
}

// A node with every kind of field a live patch reaches into.
struct LiveNode {
    int x = 0;
    std::vector<int> weights;
    std::vector<PromoSettings> tiers;
    std::map<std::string, PromoSettings> byName;
    std::shared_ptr<PromoSettings> pointer;
    std::optional<PromoSettings> maybe;
    PromoSettings settings;
    // These names are the keys used in the documents and patches below. The comparison works on
    // serialized text, so a field that is not described here would go unchecked.
    static void Describe(serialization::JsonTypeDescriptor<LiveNode>& d) {
        d.Name("Velmora.Tests.LiveNode, Tests");
        d.Field("x", &LiveNode::x);
        d.Field("weights", &LiveNode::weights);
        d.Field("tiers", &LiveNode::tiers);
        d.Field("byName", &LiveNode::byName);
        d.Field("pointer", &LiveNode::pointer);
        d.Field("maybe", &LiveNode::maybe);
        d.Field("settings", &LiveNode::settings);
    }
};

// The name becomes part of the generated test name, so it must be unique and limited to characters
// that GoogleTest accepts. The patch starts at the document root, hence the outer "live" key.
struct LivePatchCase {
    const char* name;
    const char* patch;
};

class LivePatchOfHeldNodes : public ConfigFixture, public ::testing::WithParamInterface<LivePatchCase> {};

// After a live patch, a held node equals the node built from the patched
// document: lists, dictionaries and objects behind pointers merge element by
// element like the document, keeping what the patch does not name.
TEST_P(LivePatchOfHeldNodes, EqualTheNodeBuiltFromThePatchedDocument) {
    // Each timeout and url in this document is different, so a value that lands in the wrong
    // element shows up in the comparison. Pointer and maybe are filled in, so their cases patch an
    // existing object.
    Boot(R"({"live":{"x":1,"weights":[1,2,3],"tiers":[{"timeout":2,"url":"t0"},{"timeout":3,"url":"t1"}],)"
         R"("byName":{"a":{"timeout":4,"url":"ua"},"b":{"timeout":5,"url":"ub"}},)"
         R"("pointer":{"timeout":6,"url":"p"},"maybe":{"timeout":7,"url":"m"},"settings":{"timeout":8,"url":"s"}}})");
    auto config = ConfigTools::LoadConfig();
    // The node must be fetched before the patch. Fetched afterwards, it would be built from the
    // patched tree and the comparison would prove nothing.
    auto held = config->GetDeserializedPropertyTree<LiveNode>("live");
    config->Update(*GetPropertyTreeFromJson(GetParam().patch));
    // Deserializing straight from the tree goes around the node cache, which would hand back the
    // held object itself.
    const auto built = serialization::Json::DeserializeFromPropertyTree<LiveNode>(*config->GetPropertyTree("live"));
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(serialization::Json::SerializeToString(*held), serialization::Json::SerializeToString(*built));
    EXPECT_EQ(config->GetDeserializedPropertyTree<LiveNode>("live"), held);
}

// With the merge by element described above, [9] over [1,2,3] gives [9,2,3], and [9,8,7,6] also
// appends a fourth number. In the last case the empty object in tiers is a placeholder: it leaves
// the first tier alone so that the url "x" reaches the second.
INSTANTIATE_TEST_SUITE_P(
    Cases, LivePatchOfHeldNodes,
    ::testing::Values(LivePatchCase{"ListOfNumbers", R"({"live":{"weights":[9]}})"},
                      LivePatchCase{"LongerListOfNumbers", R"({"live":{"weights":[9,8,7,6]}})"},
                      LivePatchCase{"ListOfObjects", R"({"live":{"tiers":[{"timeout":1}]}})"},
                      LivePatchCase{"DictionaryValue", R"({"live":{"byName":{"a":{"timeout":1}}}})"},
                      LivePatchCase{"DictionaryNewKey", R"({"live":{"byName":{"c":{"url":"uc"}}}})"},
                      LivePatchCase{"PointerField", R"({"live":{"pointer":{"timeout":1}}})"},
                      LivePatchCase{"OptionalField", R"({"live":{"maybe":{"url":"v"}}})"},
                      LivePatchCase{"Scalar", R"({"live":{"x":3}})"},
                      LivePatchCase{"NestedObject", R"({"live":{"settings":{"timeout":1}}})"},
                      LivePatchCase{"EverythingAtOnce",
                                    R"({"live":{"weights":[0],"tiers":[{},{"url":"x"}],"byName":{"b":{"timeout":0}},)"
                                    R"("pointer":{"url":"q"},"maybe":{"timeout":0}}})"}),
    [](const auto& info) { return std::string(info.param.name); });

// The source supplies only the set of keys. A value comes from the first tree, else from the
// second, else it is null; the source's own values do not appear in the results.
TEST(ConfigThreeWayMergeTest, TakesFirstThenSecondThenNull) {
    struct Case {
        const char* source;
        const char* first;   // nullptr: missing
        const char* second;  // nullptr: missing
        const char* expected;
    };
    // In the first case z is dropped because the source lacks it, and b is 1 from the first tree.
    // In the fourth, the second tree has `a` but not `b`, so b becomes null as a whole, not an
    // object with a null c.
    const Case cases[] = {
        {R"({"a":{"b":2}})", R"({"a":{"b":1,"z":0}})", nullptr, R"({"a":{"b":1}})"},
        {R"({"a":{"b":2}})", R"({"a":{}})", R"({"a":{"b":7}})", R"({"a":{"b":7}})"},
        {R"({"a":{"b":2},"c":1})", R"({})", R"({})", R"({"a":null,"c":null})"},
        {R"({"a":{"b":{"c":1}}})", nullptr, R"({"a":{"x":1}})", R"({"a":{"b":null}})"},
        {R"({"s":"t","n":1})", R"({"n":"first"})", R"({"s":"second","n":2})", R"({"s":"second","n":"first"})"},
        // Values of another shape than the source's are taken whole.
        {R"({"a":{"b":{"c":2}}})", R"({"a":{"b":1}})", nullptr, R"({"a":{"b":1}})"},
        {R"({"a":{"b":null}})", R"({"a":{"b":{"c":1,"d":[2]}}})", nullptr, R"({"a":{"b":{"c":1,"d":[2]}}})"},
        {R"({"a":{"b":{"c":2}}})", nullptr, R"({"a":{"b":"s"}})", R"({"a":{"b":"s"}})"},
        {R"({"a":5})", R"({})", R"({"a":{"x":1}})", R"({"a":{"x":1}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        // A null pointer stands for a tree that is absent altogether, a separate input from the
        // empty object used in other cases.
        auto first = c.first ? GetPropertyTreeFromJson(c.first) : nullptr;
        auto second = c.second ? GetPropertyTreeFromJson(c.second) : nullptr;
        auto merged = ConfigTools::ThreeWayMerge(*GetPropertyTreeFromJson(c.source), first.get(), second.get());
        // Comparing text makes key order part of the expectation: the result follows the source,
        // as in the case that lists s before n.
        EXPECT_EQ(GetJsonFromPropertyTree(*merged), c.expected);
    }
}

TEST_F(ConfigFixture, HashValidityFollowsTheBuildDigest) {
    const std::string document = R"({"diagnostics":{"throwExceptions":true}})";
    struct Case {
        std::string digest;
        bool valid;
    };
    const Case cases[] = {{"", false}, {ConfigTools::GetChecksum(document), true}, {std::string(32, '0'), false}};
    Boot(document);
    // Nothing is rebooted between the cases, so the verdict has to follow each new digest and not
    // stay with the first one.
    for (const auto& c : cases) {
        ConfigTools::SetConfigHash(c.digest);
        ConfigTools::LoadConfig(true);
        EXPECT_EQ(ConfigTools::IsHashValid(), c.valid) << c.digest;
        EXPECT_EQ(ConfigTools::IsConfigFileUnchanged(), c.valid);
    }
}

TEST_F(ConfigFixture, MissingOrMalformedDocument) {
    // Restart starts the engine without writing a document. A missing file gives an empty
    // configuration whose nodes have defaults, whereas a malformed one throws.
    Restart();  // no resource at all
    auto empty = ConfigTools::LoadConfig();
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->Count(), 0u);
    EXPECT_EQ(ConsoleCount("Local config not found"), 1u);
    EXPECT_EQ(empty->GetDeserializedPropertyTree<CrossPromoNode>("CrossPromo")->name, "house");

    // The first text is cut off in the middle of an object. The second is valid JSON, but its root
    // is a number and not an object.
    for (const char* bad : {R"({"servicesFacade":{)", "42"}) {
        SCOPED_TRACE(bad);
        Boot(bad);
        EXPECT_THROW(ConfigTools::LoadConfig(), InvalidJsonFormatException);
        // Both rounds expect a count of 1, which relies on Boot replacing the engine and with it
        // the console.
        EXPECT_EQ(ConsoleCount("Core/config.json: "), 1u);
    }
}

TEST_F(ConfigFixture, ByteOrderMarkBeforeTheDocumentIsIgnored) {
    const std::string body = R"({"CrossPromo":{"name":"resource"}})";
    for (const std::string prefix : {"", "\xEF\xBB\xBF"}) {
        // The byte order mark is not printable, so the trace shows the prefix length, 0 or 3.
        SCOPED_TRACE(prefix.size());
        const std::string shipped = prefix + body;
        // The digest is taken over prefix and body together, so it differs between the rounds. It
        // must also outlast the cache reset that Boot performs.
        ConfigTools::SetConfigHash(ConfigTools::GetChecksum(shipped));
        Boot(shipped);
        auto config = ConfigTools::LoadConfig(true);
        EXPECT_EQ(config->GetDeserializedPropertyTree<CrossPromoNode>("CrossPromo")->name, "resource");
        EXPECT_TRUE(ConfigTools::IsHashValid());  // the digest covers the file as shipped
    }
}

TEST_F(ConfigFixture, StreamingAssetsCopyInThePackageComesFirstWhenAsked) {
    // The two copies differ in the name value, which tells the test where a text came from. Boot
    // comes first because the paths cached below are read from the running engine.
    Boot(R"({"CrossPromo":{"name":"resource"}})");
    platform::android_sim::SimulatedAndroidRuntime runtime;
    platform::android::AndroidRuntime::SetCurrent(&runtime);
    const auto& app = Engine().App();
    foundation::Application::CacheRuntimeValues(
        {app.dataPath, app.persistentDataPath, app.temporaryCachePath, app.streamingAssetsPath, false});
    // Android packages keep their assets under "assets/", so the entry name carries that prefix in
    // front of the usual document path.
    BuildApk(dir_ / "device" / "app" / "base.apk", {{"assets/Core/config.json", R"({"CrossPromo":{"name":"apk"}})"}});

    const auto fromPackage = ConfigTools::LoadConfigText(true);
    ASSERT_TRUE(fromPackage);
    // The raw text is searched, not parsed. The quotes in the pattern make it match the whole JSON
    // value.
    EXPECT_NE(fromPackage->find("\"apk\""), std::string::npos);
    // The package is still in place here, so the argument alone switches the source back to the
    // resource copy.
    const auto fromResources = ConfigTools::LoadConfigText(false);
    ASSERT_TRUE(fromResources);
    EXPECT_NE(fromResources->find("\"resource\""), std::string::npos);
    platform::android::AndroidRuntime::SetCurrent(nullptr);
}

}  // namespace
}  // namespace velmora::testing
