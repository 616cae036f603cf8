// Permanent patches: the counter-patch, the stored state across restarts,
// the app-update path and interrupted writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "config_test_nodes.h"
#include <velmora/serialization/json_text.h>

namespace velmora::testing {
namespace {

using config::ConfigTools;
using serialization::Json::GetJsonFromPropertyTree;
using serialization::Json::GetPropertyTreeFromJson;

// Applies patches through ConfigTools and compares the running document with the stored state:
// lastPatch.json, lastCounterPatch.json and two preferences. A permanent patch does not add to the
// one before it; the stored counter-patch first undoes that one, so the result is the shipped text
// plus the latest patch. SetConfigHash has to precede Boot, and Restart builds the document again
// from what was stored. Single cases come first, then kills between the writes, then sequences run
// with and without restarts.
constexpr const char* kShipped = R"({"a":{"b":1,"c":3},"CrossPromo":{"x":7}})";
constexpr const char* kPatchA = R"({"a":{"b":2}})";
constexpr const char* kPatchB = R"({"a":{"c":4}})";

// Names of the patch files in a folder, sorted (hidden temporaries included).
std::vector<std::string> FilesIn(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    // With the error code, a folder that cannot be opened gives an empty list instead of an
    // exception.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        if (e.path().filename().string().find("atch") != std::string::npos)
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class ConfigPatchTest : public ConfigFixture {
protected:
    void SetUp() override {
        ConfigFixture::SetUp();
        // A stored patch belongs to the hash of the text it was made for, so the hash has to be in
        // place when Boot decides whether to use one.
        ConfigTools::SetConfigHash(ConfigTools::GetChecksum(kShipped));
        Boot(kShipped);
    }
    std::string Value(const char* path) { return ConfigTools::LoadConfig()->GetProperty(path, "<none>"); }
    std::string Pref(const char* key) { return Engine().Prefs().GetString(key, "<none>"); }
};

TEST_F(ConfigPatchTest, SecondPatchRestoresWhatTheFirstChanged) {
    ConfigTools::ApplyPatch(kPatchA, true);
    EXPECT_EQ(Value("a/b"), "2");
    // Holds the former value of what the patch touched and nothing else: b was 1, and c is not
    // named.
    EXPECT_EQ(ReadStored("lastCounterPatch.json"), R"({"a":{"b":1}})");
    EXPECT_EQ(ReadStored("lastPatch.json"), kPatchA);
    EXPECT_EQ(Pref(ConfigTools::LastPatchIdKey), ConfigTools::GetChecksum(kPatchA));
    EXPECT_EQ(Pref(ConfigTools::PatchedConfigHashKey), ConfigTools::GetConfigHash());

    // Patch A is undone first, b going from 2 back to 1, and then c goes from 3 to 4. The new
    // counter-patch names both members with their shipped values.
    ConfigTools::ApplyPatch(kPatchB, true);
    EXPECT_EQ(Value("a/b"), "1");
    EXPECT_EQ(Value("a/c"), "4");
    EXPECT_EQ(ReadStored("lastPatch.json"), kPatchB);
    // Values from before either patch.
    EXPECT_EQ(ReadStored("lastCounterPatch.json"), R"({"a":{"c":3,"b":1}})");

    ConfigTools::ApplyPatch(kPatchB, true);
    EXPECT_EQ(ConsoleCount("New patch is identical to currently applied one"), 1u);
}

// The reader keeps "[,9]" as element 1 alone; the counter-patch is written
// as an array without holes, so it must fill position 0 or it would put the
// old element 1 back at position 0 (found by fuzz_config_patch).
TEST_F(ConfigPatchTest, CounterPatchOfAnArrayWithAHoleRestoresEveryPosition) {
    constexpr const char* shipped = R"({"list":[1,2,3],"o":{"l":[{"k":1}]}})";
    ConfigTools::SetConfigHash(ConfigTools::GetChecksum(shipped));
    Boot(shipped);
    // The gap leaves element 0 alone and 9 replaces the 2 at position 1. In o.l position 1 does
    // not exist yet, so that element is added.
    ConfigTools::ApplyPatch(R"({"list":[,9],"o":{"l":[,{"k":3}]}})", true);
    EXPECT_EQ(GetJsonFromPropertyTree(*ConfigTools::LoadConfig()), R"({"list":[1,9,3],"o":{"l":[{"k":1},{"k":3}]}})");
    // Element 0 is written with its own value 1, which keeps the 2 at position 1. The element
    // added to o.l had no former value and is written as null; undoing it removes the element, so
    // o.l has one again below.
    EXPECT_EQ(ReadStored("lastCounterPatch.json"), R"({"list":[1,2],"o":{"l":[{"k":1},null]}})");
    // An empty patch changes nothing itself, so the document afterwards shows the undoing alone.
    ConfigTools::ApplyPatch("{}", true);
    EXPECT_EQ(GetJsonFromPropertyTree(*ConfigTools::LoadConfig()), R"({"list":[1,2,3],"o":{"l":[{"k":1}]}})");
    EXPECT_EQ(ReadStored("lastCounterPatch.json"), R"({"list":[1,2],"o":{"l":[{"k":1},null]}})");
}

TEST_F(ConfigPatchTest, StoredPatchSurvivesARestart) {
    ConfigTools::ApplyPatch(R"({"a":{"c":5},"CrossPromo":{"x":8}})", true);
    Restart();
    EXPECT_EQ(Value("a/c"), "5");
    EXPECT_EQ(Value("a/b"), "1");
    EXPECT_EQ(ConfigTools::LoadConfig()->GetDeserializedPropertyTree<CrossPromoNode>("CrossPromo")->x, 8);
    // The counter-patch is still there for the next patch to undo this one.
    ConfigTools::ApplyPatch(kPatchA, true);
    EXPECT_EQ(Value("a/c"), "3");
    EXPECT_EQ(Value("a/b"), "2");
}

TEST_F(ConfigPatchTest, LivePatchIsNotStoredAndLiveNodesFollowPermanentOnes) {
    // Fetched once, before either patch. Both patches have to reach this same object and raise its
    // event, hence the count of 2.
    auto node = ConfigTools::LoadConfig()->GetDeserializedPropertyTree<CrossPromoNode>("CrossPromo");
    int raised = 0;
    node->UpdatedExternally() += [&] { ++raised; };
    ConfigTools::ApplyPatch(R"({"CrossPromo":{"x":1}})", false);
    EXPECT_EQ(node->x, 1);
    EXPECT_FALSE(Stored("lastPatch.json"));
    ConfigTools::ApplyPatch(R"({"CrossPromo":{"x":2}})", true);
    EXPECT_EQ(node->x, 2);
    EXPECT_EQ(raised, 2);
    Restart();
    EXPECT_EQ(Value("CrossPromo/x"), "2");
}

TEST_F(ConfigPatchTest, AppUpdateDiscardsTheStoredPatch) {
    ConfigTools::ApplyPatch(kPatchA, true);
    const std::string updated = R"({"a":{"b":10,"c":3}})";
    // An update is a new shipped text with a new checksum. The patch was stored for the old one,
    // so Boot has to drop it: b is the new 10, not the patched 2.
    ConfigTools::SetConfigHash(ConfigTools::GetChecksum(updated));
    Boot(updated);
    EXPECT_EQ(Value("a/b"), "10");
    EXPECT_TRUE(ConfigTools::IsHashValid());
    EXPECT_FALSE(Stored("lastPatch.json"));
    EXPECT_FALSE(Stored("lastCounterPatch.json"));
    EXPECT_EQ(Pref(ConfigTools::LastPatchIdKey), "");
    EXPECT_EQ(Pref(ConfigTools::PatchedConfigHashKey), "");
}

TEST_F(ConfigPatchTest, EmptyCounterPatchBlocksFurtherPatches) {
    ConfigTools::ApplyPatch(kPatchA, true);
    // Without its counter-patch, patch A cannot be undone. Merging patch B all the same would
    // leave b at 2 under a patch that never set it, so c has to stay 3 and patch A has to stay the
    // stored one.
    WriteStored("lastCounterPatch.json", "");
    ConfigTools::ApplyPatch(kPatchB, true);
    EXPECT_EQ(ConsoleCount("Can't load last patch's counter-patch. To prevent data corruption, merge won't happen!"),
              1u);
    EXPECT_EQ(Value("a/c"), "3");
    EXPECT_EQ(ReadStored("lastPatch.json"), kPatchA);
}

TEST_F(ConfigPatchTest, InterruptedWritesLeaveTheLastCompleteState) {
    struct Case {
        const char* name;
        // Damage done to the stored state of patch A before the restart.
        std::function<void(ConfigPatchTest&)> damage;
        // "2" means that patch A survived the restart, "1" that the shipped text is in use.
        const char* b;  // a/b after the restart
        // Tells whether both files are kept. They stand or fall together: a patch without a usable
        // counter-patch could not be undone by the next one.
        bool patchKept;
    };
    const Case cases[] = {
        {"stray temporary files",
         [](ConfigPatchTest& t) {
             // Left by a killed process, and by older versions.
             const std::string other = std::to_string(::getpid() + 1);
             // The id in the name is not this process's own, so the file counts as left over from
             // another process.
             t.WriteStored(".lastPatch.json." + other + "-0.tmp", R"({"a":{"b":)");
             t.WriteStored(".lastCounterPatch.json." + other + "-1.tmp", "");
             t.WriteStored("lastPatch.json.tmp", R"({"a":{"b":)");
         },
         "2", true},
        {"patch stored as an array", [](ConfigPatchTest& t) { t.WriteStored("lastPatch.json", R"([{"a":{"b":5}}])"); },
         "1", false},
        {"counter-patch stored as an array", [](ConfigPatchTest& t) { t.WriteStored("lastCounterPatch.json", "[1]"); },
         "1", false},
        {"patch without counter-patch",
         [](ConfigPatchTest& t) { std::filesystem::remove(t.Persistent() / "lastCounterPatch.json"); }, "1", false},
        {"truncated patch", [](ConfigPatchTest& t) { t.WriteStored("lastPatch.json", R"({"a":{"b":)"); }, "1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigTools::ApplyPatch(kPatchA, true);
        c.damage(*this);
        Restart();
        EXPECT_EQ(Value("a/b"), c.b);
        EXPECT_EQ(Stored("lastPatch.json"), c.patchKept);
        // The list includes temporaries, so even where the patch is kept the stray files must be
        // gone after the restart.
        EXPECT_EQ(FilesIn(Persistent()), c.patchKept
                                             ? (std::vector<std::string>{"lastCounterPatch.json", "lastPatch.json"})
                                             : std::vector<std::string>{});
        EXPECT_EQ(ConsoleCount("discarding it and using the shipped configuration"), c.patchKept ? 0u : 1u);
        // Back to a clean device for the next case.
        ConfigTools::ApplyPatch(R"({"a":{"b":1}})", true);
        std::filesystem::remove(Persistent() / "lastPatch.json");
        Engine().Prefs().DeleteAll();
        Engine().Prefs().Save();
        Restart();
    }
}

// Where a kill stops the permanent patch B after patch A was stored.
enum class KillPoint { None, AfterCounterPatch, AfterPatchFiles };

// The points follow the order of the writes: counter-patch, patch, preferences. AfterCounterPatch
// leaves B's counter-patch beside patch A; AfterPatchFiles leaves both files of B while the
// preferences still name A.
struct KillCase {
    const char* name;
    KillPoint kill;
    const char* resent;  // the patch the server sends after the restart
};

class PatchAfterAKill : public ConfigPatchTest, public ::testing::WithParamInterface<KillCase> {
protected:
    // Has a third member d, which neither A nor B touches, for the cases that send a new patch.
    static constexpr const char* kBase = R"({"a":{"b":1,"c":3,"d":5}})";
    std::string Document() { return GetJsonFromPropertyTree(*ConfigTools::LoadConfig()); }
    // Updates a fresh copy of the shipped text once, as if no other patch had ever been applied.
    std::string Expected(const char* patch) {
        auto tree = GetPropertyTreeFromJson(kBase);
        tree->Update(*GetPropertyTreeFromJson(patch));
        return GetJsonFromPropertyTree(*tree);
    }
};

// After any kill, re-sending a patch gives the state that patch describes,
// now and after the next start.
TEST_P(PatchAfterAKill, ResendingAPatchGivesItsState) {
    const auto& c = GetParam();
    constexpr const char* kA = R"({"a":{"b":2}})";
    constexpr const char* kB = R"({"a":{"c":4}})";
    ConfigTools::SetConfigHash(ConfigTools::GetChecksum(kBase));
    Boot(kBase);
    ConfigTools::ApplyPatch(kA, true);
    // Taken before patch B replaces them, to be put back below.
    const std::string patchA = ReadStored("lastPatch.json");
    const std::string idA = Pref(ConfigTools::LastPatchIdKey);
    // Patch B runs to its end; the kill is then imitated by taking back the writes it would have
    // prevented.
    ConfigTools::ApplyPatch(kB, true);
    // The files as the kill left them; the preferences still name patch A.
    if (c.kill != KillPoint::None) {
        Engine().Prefs().SetString(ConfigTools::LastPatchIdKey, idA);
        Engine().Prefs().Save();
        // One write further back: the patch file is A's again while the counter-patch stays B's.
        // That one names b and c, so it undoes either patch.
        if (c.kill == KillPoint::AfterCounterPatch) WriteStored("lastPatch.json", patchA);
    }
    Restart();
    // With both files of B in place and A still named in the preferences, resending A must not be
    // skipped as already applied: c would stay 4 where A asks for 3.
    ConfigTools::ApplyPatch(c.resent, true);
    EXPECT_EQ(Document(), Expected(c.resent));
    // The second start shows that the stored state was put right too, and not just the running
    // document.
    Restart();
    EXPECT_EQ(Document(), Expected(c.resent));
    EXPECT_EQ(Pref(ConfigTools::LastPatchIdKey), ConfigTools::GetChecksum(c.resent));
}

// Each point is tried with A and with B resent. The two kills also get a patch that sets only d,
// after which b has to be 1 and c 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, PatchAfterAKill,
    ::testing::Values(KillCase{"NoKillResendA", KillPoint::None, R"({"a":{"b":2}})"},
                      KillCase{"NoKillResendB", KillPoint::None, R"({"a":{"c":4}})"},
                      KillCase{"AfterCounterPatchResendA", KillPoint::AfterCounterPatch, R"({"a":{"b":2}})"},
                      KillCase{"AfterCounterPatchResendB", KillPoint::AfterCounterPatch, R"({"a":{"c":4}})"},
                      KillCase{"AfterCounterPatchNewPatch", KillPoint::AfterCounterPatch, R"({"a":{"d":6}})"},
                      KillCase{"AfterPatchFilesResendA", KillPoint::AfterPatchFiles, R"({"a":{"b":2}})"},
                      KillCase{"AfterPatchFilesResendB", KillPoint::AfterPatchFiles, R"({"a":{"c":4}})"},
                      KillCase{"AfterPatchFilesNewPatch", KillPoint::AfterPatchFiles, R"({"a":{"d":6}})"}),
    [](const auto& info) { return std::string(info.param.name); });

// The document as canonical text: object members sorted by key, so that two
// documents with the same content compare equal whatever their member order.
std::string Canonical(const serialization::PropertyTree& tree) {
    std::vector<std::pair<std::string, std::string>> members;
    for (const auto& e : tree.Properties()) {
        // A JSON property can say that its value stands without quotes; everything else is quoted.
        // The number 1 and the text "1" thus stay different.
        const auto* json = dynamic_cast<const serialization::JsonProperty*>(e.property.get());
        members.emplace_back(e.key,
                             json && !json->EnquoteValue() ? e.property->Value() : "\"" + e.property->Value() + "\"");
    }
    // The tree keeps plain values and subtrees in separate lists. For [1,{"x":2},3] positions 0
    // and 2 come from the first and position 1 from the second, so the order is restored by
    // sorting.
    for (const auto& e : tree.PropertyTrees()) members.emplace_back(e.key, Canonical(*e.tree));
    const bool array = tree.HasSequentialLayout();
    // Array keys are positions and have to compare as numbers; as text "10" would come before "2".
    std::sort(members.begin(), members.end(), [array](const auto& a, const auto& b) {
        return array ? std::stoul(a.first) < std::stoul(b.first) : a.first < b.first;
    });
    std::string out(1, array ? '[' : '{');
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i) out += ",";
        // Positions are not written out, as the sorted order already expresses them.
        if (!array) out += "\"" + members[i].first + "\":";
        out += members[i].second;
    }
    return out + (array ? "]" : "}");
}

struct SequenceCase {
    const char* name;
    const char* shipped;
    std::vector<const char*> patches;  // permanent, in order
    // Written out by hand and not computed with Update, so an error in the tree code cannot hide
    // in the expectation.
    const char* expected;              // the shipped document with the last patch
};

// The flag asks for a restart before each patch but the first, so the undoing then relies on state
// that went through the files.
class PatchSequences : public ConfigPatchTest, public ::testing::WithParamInterface<std::tuple<SequenceCase, bool>> {};

// After any sequence of permanent patches, with or without restarts between
// them, the running document equals the one the next start builds.
TEST_P(PatchSequences, RunningDocumentEqualsTheNextStart) {
    const auto& [c, restartBetween] = GetParam();
    ConfigTools::SetConfigHash(ConfigTools::GetChecksum(c.shipped));
    Boot(c.shipped);
    for (std::size_t i = 0; i < c.patches.size(); ++i) {
        if (restartBetween && i > 0) Restart();
        ConfigTools::ApplyPatch(c.patches[i], true);
    }
    // Kept as text, because the restart below builds another document to compare it with.
    const std::string running = Canonical(*ConfigTools::LoadConfig());
    EXPECT_EQ(running, Canonical(*GetPropertyTreeFromJson(c.expected)));
    Restart();
    EXPECT_EQ(Canonical(*ConfigTools::LoadConfig()), running);
    // The stored counter-patch reads back as written.
    const std::string counter = ReadStored("lastCounterPatch.json");
    // Reader and writer have to agree to the last character: a gap or null that came back changed
    // would make the next patch restore the wrong element.
    EXPECT_EQ(GetJsonFromPropertyTree(*GetPropertyTreeFromJson(counter)), counter);
}

// Nine sequences, each with and without restarts, make 18 tests. In MixedArray the first patch
// sets x to 5 and the last element to 4; the second only adds b, so the array has to return to 1,
// x 2 and 3. Two cases mark the limits of null: a member that a patch added disappears when it is
// undone, while a null from the shipped text comes back as null.
INSTANTIATE_TEST_SUITE_P(
    Cases, PatchSequences,
    ::testing::Combine(::testing::Values(SequenceCase{"MixedArray",
                                                      R"({"a":[1,{"x":2},3]})",
                                                      {R"({"a":[1,{"x":5},4]})", R"({"b":1})"},
                                                      R"({"a":[1,{"x":2},3],"b":1})"},
                                         SequenceCase{"MixedArrayTwice",
                                                      R"({"a":[{"x":1},2,{"y":3},4]})",
                                                      {R"({"a":[{"x":5},6]})", R"({"a":[{"x":7},2,{"y":8}]})"},
                                                      R"({"a":[{"x":7},2,{"y":8},4]})"},
                                         SequenceCase{"SubtreeReplacedByNull",
                                                      R"({"a":{"b":{"c":1}},"k":0})",
                                                      {R"({"a":{"b":null}})", R"({"k":1})"},
                                                      R"({"a":{"b":{"c":1}},"k":1})"},
                                         SequenceCase{"SubtreeReplacedByNullThenPatched",
                                                      R"({"a":{"b":{"c":1}}})",
                                                      {R"({"a":{"b":null}})", R"({"a":{"b":{"d":2}}})"},
                                                      R"({"a":{"b":{"c":1,"d":2}}})"},
                                         SequenceCase{"ScalarReplacedBySubtree",
                                                      R"({"a":{"b":1},"k":0})",
                                                      {R"({"a":{"b":{"c":2}}})", R"({"k":1})"},
                                                      R"({"a":{"b":1},"k":1})"},
                                         SequenceCase{"ScalarReplacedBySubtreeThenSet",
                                                      R"({"a":{"b":1}})",
                                                      {R"({"a":{"b":{"c":2}}})", R"({"a":{"b":3}})"},
                                                      R"({"a":{"b":3}})"},
                                         // Members and elements a patch added go with it, leaving no null.
                                         SequenceCase{"AddedMembersUndone",
                                                      R"({"a":{"b":1}})",
                                                      {R"({"a":{"n":2,"t":{"u":3}},"top":4})", R"({"k":1})"},
                                                      R"({"a":{"b":1},"k":1})"},
                                         SequenceCase{"ArrayOfObjectsLengthenedUndone",
                                                      R"({"a":[{"x":1}]})",
                                                      {R"({"a":[{"x":1},{"x":2}]})", R"({"b":1})"},
                                                      R"({"a":[{"x":1}],"b":1})"},
                                         SequenceCase{"ShippedNullKept",
                                                      R"({"a":{"b":null}})",
                                                      {R"({"a":{"b":5}})", R"({"k":1})"},
                                                      R"({"a":{"b":null},"k":1})"}),
                       ::testing::Bool()),
    [](const auto& info) {
        // The suffix keeps the two runs of a case apart, since googletest needs distinct names.
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "WithRestarts" : "");
    });

TEST_F(ConfigPatchTest, ArrayPatchIsRefused) {
    // An empty array, one holding an object that would fit as a patch, and one of plain values:
    // the kind of the outermost value decides, not its content.
    for (const char* patch : {"[]", R"([{"a":{"b":5}}])", "[9,8]"}) {
        SCOPED_TRACE(patch);
        ConfigTools::ApplyPatch(patch, true);
        EXPECT_FALSE(Stored("lastPatch.json"));
        EXPECT_EQ(Value("a/b"), "1");
        // An array is read as a tree with positions as keys, so a merged [9,8] would show up as a
        // member "0".
        EXPECT_EQ(Value("0"), "<none>");
    }
    EXPECT_EQ(ConsoleCount("Configuration patch holds no JSON object"), 3u);
}

TEST_F(ConfigPatchTest, MalformedPatchTextRaisesTheReadersError) {
    // Unlike an array, which can be read and is refused with a log line, unreadable text throws to
    // the caller. That has to happen before anything is stored or merged, as the two checks below
    // ask.
    EXPECT_THROW(ConfigTools::ApplyPatch(R"({"a":)", true), InvalidJsonFormatException);
    EXPECT_FALSE(Stored("lastPatch.json"));
    EXPECT_EQ(Value("a/b"), "1");
}

}  // namespace
}  // namespace velmora::testing
