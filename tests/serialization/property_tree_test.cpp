/*
 * Exercises the property tree as a container, as the target of merges and as the owner of parsed
 * text. Most tests parse a small document, take properties or subtrees from it, edit or drop some
 * of them and compare the JSON that the rest writes. The fixture restores throwing mode before
 * each test, and its console capture lets tests count the warnings and errors that are logged. The
 * storage tests depend on the order in which the holders of a document are released: whatever is
 * still held must stay readable after the rest has gone.
 */
#include <velmora/serialization/property_tree.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <velmora/foundation/exceptions.h>
#include "json_console_capture.h"
#include <velmora/serialization/json_text.h>

namespace velmora::serialization {
namespace {

using platform::engine::LogType;

std::shared_ptr<PropertyTree> Parse(std::string_view text) { return Json::GetPropertyTreeFromJson(text); }

class PropertyTreeTest : public ::testing::Test {
protected:
    // The mode outlives a single test: ReportModeSkipsTheFaultyAdd leaves errors reported instead
    // of thrown, so each test sets it anew.
    void SetUp() override { foundation::Exceptions::Initialize(nullptr); }  // throwing
    testing::ConsoleCapture console;
};

TEST_F(PropertyTreeTest, PathsResolveThroughChildTrees) {
    // Covers nested objects, a key that itself contains a slash, and an array, whose elements are
    // reached by index: "n/1/k" goes to the second element of n and then to its k.
    auto tree = Parse(R"({"a":{"b":{"c":"deep"}},"x/y":"literal","n":[10,{"k":"v"}]})");
    ASSERT_TRUE(tree->GetProperty("a/b/c"));
    EXPECT_EQ(tree->GetProperty("a/b/c")->Value(), "deep");
    EXPECT_EQ(tree->GetProperty("x/y")->Value(), "literal");  // a key with "/" wins at its level
    EXPECT_EQ(tree->GetProperty("n/1/k")->Value(), "v");
    EXPECT_EQ(tree->GetProperty("n/0")->Value(), "10");
    EXPECT_TRUE(tree->ContainsKey("a/b"));
    EXPECT_TRUE(tree->ContainsPropertyKey("a/b/c"));
    // "a/b" exists but is a tree, so the check for properties says no although ContainsKey says
    // yes.
    EXPECT_FALSE(tree->ContainsPropertyKey("a/b"));
    EXPECT_FALSE(tree->ContainsPropertyTreeKey("a/b"));  // this level only
    EXPECT_TRUE(tree->ContainsPropertyTreeKey("a"));
    EXPECT_EQ(tree->GetPropertyTree("a/b")->Count(), 1u);
    // The fallback overload answers for a missing last part without logging, which the count of
    // zero below confirms.
    EXPECT_EQ(tree->GetProperty("a/b/missing", "fallback"), "fallback");
    EXPECT_EQ(console.Count("cannot be resolved"), 0u);
}

TEST_F(PropertyTreeTest, MissingPathHeadWarnsAndAnswersNull) {
    auto tree = Parse(R"({"a":{"b":{}}})");
    // Here a part in the middle of the path is missing, so the lookup cannot go on and logs the
    // full path once. A plain key that is absent is an ordinary answer and stays silent.
    EXPECT_EQ(tree->GetPropertyTree("a/missing/c"), nullptr);
    EXPECT_EQ(console.Count(LogType::Warning, "Requested path a/missing/c cannot be resolved in property tree "), 1u);
    EXPECT_EQ(tree->GetProperty("nothing"), nullptr);  // no path: no warning
    EXPECT_EQ(console.Count("cannot be resolved"), 1u);
}

TEST_F(PropertyTreeTest, LargeObjectsStayConsistentThroughAddAndRemove) {
    PropertyTree tree;
    // A hundred keys, so that lookup is also tested on an object well beyond a handful of members.
    for (int i = 0; i < 100; ++i) tree.AddProperty("k" + std::to_string(i), std::to_string(i));
    EXPECT_EQ(tree.GetProperty("k77")->Value(), "77");
    EXPECT_TRUE(tree.RemoveProperty("k10"));
    EXPECT_EQ(tree.GetProperty("k10"), nullptr);
    // The neighbour of the removed key must still lead to its own value, not to one shifted by a
    // place.
    EXPECT_EQ(tree.GetProperty("k11")->Value(), "11");
    // Removal frees the key for either kind of member. Once a tree holds it, adding a property
    // under "k10" fails, since both kinds share one set of keys.
    tree.AddPropertyTree("k10", std::make_shared<PropertyTree>());
    EXPECT_TRUE(tree.ContainsPropertyTreeKey("k10"));
    EXPECT_THROW(tree.AddProperty("k10", "again"), ArgumentException);
    EXPECT_THROW(tree.AddProperty("k99", "again"), ArgumentException);
    EXPECT_EQ(tree.Properties().front().key, "k0");  // insertion order kept
    EXPECT_EQ(tree.Properties().back().key, "k99");
}

TEST_F(PropertyTreeTest, ConflictingKeysAreArgumentErrors) {
    PropertyTree tree;
    tree.AddProperty("p", "1");
    tree.AddPropertyTree("t", std::make_shared<PropertyTree>());
    // FAIL ends the test if nothing is thrown. The try block is used instead of EXPECT_THROW
    // because the text of the message is checked too.
    try {
        tree.AddProperty("t", "x");
        FAIL();
    } catch (const ArgumentException& e) {
        EXPECT_STREQ(e.what(),
                     "A property with the same key 't' already exists in the property tree. Consider using "
                     "AddOrUpdateProperty method if you want different behaviour.");
    }
    try {
        tree.AddPropertyTree("p", std::make_shared<PropertyTree>());
        FAIL();
    } catch (const ArgumentException& e) {
        EXPECT_STREQ(e.what(), "A property tree with the same key 'p' already exists in the property tree.");
    }
    EXPECT_THROW(tree.AddProperty("p", "2"), ArgumentException);
    try {
        // A default string_view has no data pointer and counts as a null key. An empty key that
        // does point somewhere is a valid key, as EmptyKeysStayKeysWhenHandedOn shows.
        tree.GetProperty(std::string_view{});
        FAIL();
    } catch (const ArgumentNullException& e) {
        EXPECT_EQ(e.ParamName(), "key");
    }
    // Still one property and one tree: the rejected additions left nothing behind.
    EXPECT_EQ(tree.Count(), 2u);
}

TEST_F(PropertyTreeTest, ReportModeSkipsTheFaultyAdd) {
    // The text "false" turns throwing off; a faulty call is then logged as an error and returns
    // without doing its work.
    auto diag = std::make_shared<foundation::FixedTextValue>("false");
    foundation::Exceptions::Initialize(diag);
    PropertyTree tree;
    tree.AddProperty("p", "1");
    EXPECT_NO_THROW(tree.AddProperty("p", "2"));
    EXPECT_EQ(tree.GetProperty("p")->Value(), "1");
    EXPECT_EQ(tree.GetProperty(std::string_view{}), nullptr);
    // The null key above is a fault as well, so the search text names the duplicate key to count
    // that one alone.
    EXPECT_EQ(console.Count(LogType::Error, "Exception has not been thrown! An item with the same key"), 1u);
}

TEST_F(PropertyTreeTest, ObjectChangedFiresForEveryEditButNotForValueOnlyChanges) {
    PropertyTree tree;
    int changed = 0;
    tree.ObjectChanged().Subscribe([&] { ++changed; });
    tree.AddProperty("a", "1");
    tree.AddOrUpdateProperty("a", "2");
    tree.AddOrUpdateProperty("b", "3");
    tree.AddPropertyTree("t", std::make_shared<PropertyTree>());
    tree.RemovePropertyTree("t");
    tree.RemoveProperty("b");
    EXPECT_FALSE(tree.RemoveProperty("b"));
    // The six are: add a, update a, add b, add t, remove t, remove b. Updating an existing key
    // through the tree counts as an edit; removing b again finds nothing and does not.
    EXPECT_EQ(changed, 6);
    std::vector<std::string> seen;
    tree.GetProperty("a")->ValueChangedFrom().Subscribe(
        [&](const std::string& now, const std::string& old) { seen.push_back(old + ">" + now); });
    tree.GetProperty("a")->SetValue("2");  // equal value: nothing
    // The update reaches the property object that is already there, so the handler subscribed to
    // it above still hears the change from 2 to 9.
    tree.AddOrUpdateProperty("a", "9");
    EXPECT_EQ(seen, std::vector<std::string>{"2>9"});
}

// Merge: the cases of configuration patches.
class MergeTest : public PropertyTreeTest {};

TEST_F(MergeTest, ChangesOnlyPatchedValuesAndFiresAfterTheMerge) {
    auto tree = Parse(R"({"x":{"y":"1","z":"3"},"w":"a"})");
    auto patch = Parse(R"({"x":{"y":"2"},"w":"b","v":"new"})");
    // Both properties are taken before the merge; their handlers fire only if Update changes these
    // same objects instead of putting new ones in their place.
    auto y = tree->GetProperty("x/y");
    auto w = tree->GetProperty("w");
    std::vector<std::string> log;
    int objectChanged = 0;
    tree->ObjectChanged().Subscribe([&] { ++objectChanged; });
    tree->GetPropertyTree("x")->ObjectChanged().Subscribe([&] { ++objectChanged; });
    y->ValueChangedFrom().Subscribe([&](const std::string& now, const std::string& old) {
        // The whole patch is in place when the first event fires.
        log.push_back("y " + old + ">" + now + " w=" + w->Value() + " v=" + tree->GetProperty("v", "-"));
    });
    w->ValueChanged().Subscribe([&](const std::string& now) { log.push_back("w " + now); });
    tree->Update(*patch);
    // The first entry already shows w as b and v as new, so the values are all set before a
    // handler runs. The nested y is reported before the top-level w.
    EXPECT_EQ(log, (std::vector<std::string>{"y 1>2 w=b v=new", "w b"}));
    // Not even the added key v raises ObjectChanged on the tree during a merge.
    EXPECT_EQ(objectChanged, 0);
    EXPECT_EQ(tree->GetProperty("x/z")->Value(), "3");
    // The new v joins the scalars after w, and x follows as a tree; z, which the patch does not
    // name, keeps its value.
    EXPECT_EQ(Json::GetJsonFromPropertyTree(*tree), R"({"w":"b","v":"new","x":{"y":"2","z":"3"}})");
    tree->Update(*patch);  // nothing changes twice
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(MergeTest, TreeAndScalarReplacementRules) {
    auto tree = Parse(R"({"x":{"y":1},"s":"text"})");
    // A scalar other than null cannot replace a tree: the patch entry is skipped with a warning,
    // and x stays a tree.
    tree->Update(*Parse(R"({"x":"5"})"));
    EXPECT_EQ(console.Count(LogType::Warning,
                            "The change from PropertyTree to Property is not supported for values other than 'null'!"),
              1u);
    EXPECT_TRUE(tree->ContainsPropertyTreeKey("x"));
    // Null is the one scalar that may take the place of a tree. It is stored as a property whose
    // text is "null" and written without quotes.
    tree->Update(*Parse(R"({"x":null})"));
    ASSERT_TRUE(tree->ContainsPropertyKey("x"));
    EXPECT_EQ(tree->GetProperty("x")->Value(), "null");
    tree->Update(*Parse(R"({"s":{"inner":true}})"));  // a scalar gives way to a tree
    EXPECT_EQ(Json::GetJsonFromPropertyTree(*tree), R"({"x":null,"s":{"inner":true}})");
}

TEST_F(MergeTest, PatchedKindFollowsTheNewText) {
    // The two kinds trade places: n goes from a bare number to a quoted string and s the other way
    // round. Keeping the old kind would write word without quotes, which is not JSON.
    auto tree = Parse(R"({"n":1,"s":"2"})");
    tree->Update(*Parse(R"({"n":"word","s":3})"));
    EXPECT_EQ(Json::GetJsonFromPropertyTree(*tree), R"({"n":"word","s":3})");
}

TEST_F(MergeTest, AddedSubtreesAreCopiesOfThePatch) {
    auto tree = Parse(R"({})");
    auto patch = Parse(R"({"t":{"a":"1"}})");
    tree->Update(*patch);
    // Editing the patch after the merge must not reach the tree, so Update may not simply link to
    // the patch's subtree.
    patch->GetProperty("t/a")->SetValue("changed");
    EXPECT_EQ(tree->GetProperty("t/a")->Value(), "1");
}

// Storage: parsed scalars are text until someone takes their property.
class StorageTest : public PropertyTreeTest {};

TEST_F(StorageTest, APropertyTakenOnceIsTheSameObjectEverywhereAndItsEditsAreWritten) {
    auto tree = Parse(R"({"a":"1","b":2,"c":true,"t":{"d":null}})");
    auto a = tree->GetProperty("a");
    // Compares pointers, not values: each later lookup must return the object handed out first, or
    // edits and subscriptions would be split between two objects.
    EXPECT_EQ(tree->GetProperty("a"), a);
    EXPECT_EQ(tree->Properties()[0].property.get(), a.get());
    // Reached first through iteration, then by key.
    std::shared_ptr<SmartProperty> b = tree->Properties()[1].property;
    EXPECT_EQ(tree->GetProperty("b"), b);
    std::vector<std::string> seen;
    b->ValueChanged().Subscribe([&](const std::string& now) { seen.push_back(now); });
    // The update comes through the tree, the handler sits on the property taken by iteration; the
    // event shows that both are one object.
    tree->AddOrUpdateProperty("b", "3");
    EXPECT_EQ(seen, std::vector<std::string>{"3"});
    a->SetValue("x\"y");
    // Parsed scalars are JsonProperty objects behind the base type; the reference cast throws if
    // that does not hold. Turning the quotes on makes the former number come out as "3" in quotes.
    dynamic_cast<JsonProperty&>(*b).SetEnquoteValue(true);
    EXPECT_EQ(Json::GetJsonFromPropertyTree(*tree), R"({"a":"x\"y","b":"3","c":true,"t":{"d":null}})");
}

TEST_F(StorageTest, EntriesReadTextAndKindWithoutTakingTheProperty) {
    auto tree = Parse(R"([ "s", 1.5, false, null, {"k":"v"}, "\u00e9" ])");
    const auto entries = tree->Properties();
    // Six elements but five entries: the object at index 4 is listed under PropertyTrees, so the
    // keys here go from "3" straight to "5".
    ASSERT_EQ(entries.size(), 5u);
    const struct {
        std::string_view key, value;
        JsonObjectType type;
        bool quoted;
    } want[] = {{"0", "s", JsonObjectType::String, true},
                {"1", "1.5", JsonObjectType::Number, false},
                {"2", "false", JsonObjectType::Boolean, false},
                {"3", "null", JsonObjectType::Null, false},
                {"5", "\xC3\xA9", JsonObjectType::String, true}};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i].key, want[i].key);
        EXPECT_EQ(entries[i].Value(), want[i].value);
        EXPECT_EQ(entries[i].ObjectType(), want[i].type);
        EXPECT_EQ(entries[i].EnquoteValue(), want[i].quoted);
        // The caller lends room for a JsonProperty, so an entry can be viewed as one without
        // creating the tree's own property. The second call uses the same room again and must give
        // the same answer.
        std::optional<JsonProperty> scratch;
        EXPECT_EQ(entries[i].AsJson(scratch).Value(), want[i].value);
        EXPECT_EQ(entries[i].AsJson(scratch).ObjectType(), want[i].type);
    }
    EXPECT_EQ(tree->PropertyTrees().front().key, "4");
    EXPECT_EQ(Json::GetJsonFromPropertyTree(*tree), R"(["s",1.5,false,null,{"k":"v"},"é"])");
}

TEST_F(StorageTest, RemovingTakenPropertiesKeepsTheOthersInPlace) {
    auto tree = Parse(R"({"a":"1","b":"2","c":"3","d":"4"})");
    // Three of the four properties are taken and b is left as text, so the removals have to keep
    // taken and untaken entries matched with their keys.
    auto a = tree->GetProperty("a");
    auto c = tree->GetProperty("c");
    auto d = tree->GetProperty("d");
    EXPECT_TRUE(tree->RemoveProperty("a"));
    EXPECT_EQ(tree->GetProperty("c"), c);
    EXPECT_EQ(tree->GetProperty("d"), d);
    EXPECT_TRUE(tree->RemoveProperty("c"));
    EXPECT_EQ(tree->GetProperty("d"), d);
    // A key that is added again goes to the end, not back to its old place.
    tree->AddProperty("a", "again");
    // b is taken for the first time only now, after entries on both sides of it were removed, and
    // must still find its own text.
    EXPECT_EQ(tree->GetProperty("b")->Value(), "2");
    EXPECT_EQ(Json::GetJsonFromPropertyTree(*tree), R"({"b":"2","d":"4","a":"again"})");
}

TEST_F(StorageTest, PartsAndCopiesOutliveTheDocument) {
    auto tree = Parse(R"({"keep":{"n":[1,2,{"deep":"x"}],"s":"text"},"other":"o"})");
    auto part = tree->GetPropertyTree("keep");
    auto copy = tree->Clone();
    auto s = tree->GetProperty("keep/s");
    // Drops the root while a subtree, a single property and a clone are still held. The subtree
    // and the property must keep the memory they read from alive.
    tree.reset();
    EXPECT_EQ(Json::GetJsonFromPropertyTree(*part), R"({"s":"text","n":[1,2,{"deep":"x"}]})");
    EXPECT_EQ(s->Value(), "text");
    copy->GetProperty("keep/s")->SetValue("changed");
    EXPECT_EQ(part->GetProperty("s")->Value(), "text");  // the copy has values of its own
    // With the last holders of the parsed document gone, the clone can only be read if it has its
    // own text.
    part.reset();
    s.reset();
    EXPECT_EQ(Json::GetJsonFromPropertyTree(*copy), R"({"other":"o","keep":{"s":"changed","n":[1,2,{"deep":"x"}]}})");
    // A copy of a copy, and of a tree built by hand, hold their own text too.
    PropertyTree built;
    built.AddProperty("k", "v");
    // The empty string serves as a key here, and the clone placed under it is cloned once more by
    // the next line.
    built.AddPropertyTree("", copy->Clone());
    auto again = built.Clone();
    copy.reset();
    EXPECT_EQ(Json::GetJsonFromPropertyTree(*again),
              R"({"k":"v","":{"other":"o","keep":{"s":"changed","n":[1,2,{"deep":"x"}]}}})");
}

// A document read from a megabyte or more lives in several mapped chunks;
// a part keeps them all until it goes, and a second document reuses nothing.
TEST_F(StorageTest, LargeDocumentsInMappedChunksOutliveTheirParts) {
    std::string big = "[";
    // An element takes up to 37 bytes with its comma, about 1.47 million in total, which is above
    // the 1,048,576 checked below.
    for (int i = 0; i < 40000; ++i)
        big += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(i) + R"(,"name":"item","ok":true})";
    big += "]";
    ASSERT_GT(big.size(), 1u << 20);
    auto doc = Json::GetPropertyTreeFromJson(big);
    // The two ends of the array are kept, as they are the elements least likely to share a chunk.
    auto first = doc->GetPropertyTree("0");
    auto last = doc->GetPropertyTree("39999");
    doc.reset();
    // Parsed while both parts are alive: if their memory had been handed out again, the new
    // document would overwrite what they read.
    auto next = Json::GetPropertyTreeFromJson(big);
    EXPECT_EQ(Json::GetJsonFromPropertyTree(*first), R"({"id":0,"name":"item","ok":true})");
    EXPECT_EQ(Json::GetJsonFromPropertyTree(*last), R"({"id":39999,"name":"item","ok":true})");
    EXPECT_EQ(Json::GetJsonFromPropertyTree(*next), big);
}

// Freed documents leave their chunks to the freeing thread for its next
// document: parts handed between threads, documents that a thread's own
// thread-local objects drop as it ends, and a thread that gives its chunks back.
TEST_F(StorageTest, DocumentsFreedOnOtherThreadsAndAtThreadExitLeaveNoStaleMemory) {
    std::string big = "[";
    for (int i = 0; i < 3000; ++i)
        big += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(i) + R"(,"name":"item"})";
    big += "]";
    std::shared_ptr<PropertyTree> part;
    std::thread worker([&] {
        // It is constructed before the first parse on this thread. Thread-local objects are
        // destroyed in reverse order, so any that the parser builds later are gone by the time
        // this document is freed.
        thread_local std::shared_ptr<PropertyTree> lateDocument;  // dropped as the thread ends
        lateDocument = Json::GetPropertyTreeFromJson(big);
        for (int round = 0; round < 3; ++round) {
            auto doc = Json::GetPropertyTreeFromJson(big);  // the next round builds in the chunks of this one
            EXPECT_EQ(doc->GetProperty("2999/id")->Value(), "2999");
            // Each round replaces the part of the round before, and with it that document's last
            // holder goes on the worker. The part from the third round is left for the main thread
            // to free.
            part = doc->GetPropertyTree("1234");
        }
    });
    // The join is also what makes it valid to read part here, since no lock guards it.
    worker.join();
    EXPECT_EQ(Json::GetJsonFromPropertyTree(*part), R"({"id":1234,"name":"item"})");
    part.reset();  // its document's chunks now stay with this thread
    auto next = Json::GetPropertyTreeFromJson(big);
    EXPECT_EQ(next->GetProperty("17/name")->Value(), "item");
    next.reset();
    // Gives up the chunks this thread was keeping, so the parse below has to start without any.
    TreeArena::ReleaseCachedChunks();
    EXPECT_EQ(Json::GetPropertyTreeFromJson(big)->GetProperty("0/id")->Value(), "0");
}

// Tearing down a tree gives its arena's blocks back in one step; trees whose
// members come from several documents free each document exactly once.
TEST_F(StorageTest, TreesMixingDocumentsFreeEachDocumentOnce) {
    auto first = Parse(R"({"a":{"x":[1,{"y":2}]},"b":{"z":3}})");
    auto second = Parse(R"({"c":{"w":[4,5]},"d":{"v":"6"}})");
    // keepX lies inside keepA, so the first document is held through two levels that are released
    // separately.
    auto keepA = first->GetPropertyTree("a");
    auto keepX = keepA->GetPropertyTree("x");
    // The first tree now holds a subtree whose memory belongs to the second document, so tearing
    // down one has to release part of the other.
    first->AddPropertyTree("graft", second->GetPropertyTree("c"));
    auto mixed = std::make_shared<PropertyTree>();
    mixed->AddPropertyTree("b", first->GetPropertyTree("b"));
    mixed->AddPropertyTree("d", second->GetPropertyTree("d"));
    second.reset();
    first.reset();  // frees its own trees but "a" and "b", and the graft from the second
    EXPECT_EQ(Json::GetJsonFromPropertyTree(*keepA), R"({"x":[1,{"y":2}]})");
    // x must survive the loss of its parent; the first document is now held by x and by the b in
    // mixed.
    keepA.reset();
    EXPECT_EQ(Json::GetJsonFromPropertyTree(*mixed), R"({"b":{"z":3},"d":{"v":"6"}})");
    mixed.reset();  // the last trees of the second document go, "x" keeps the first
    EXPECT_EQ(Json::GetJsonFromPropertyTree(*keepX), R"([1,{"y":2}])");
}

TEST_F(StorageTest, ArrayElementsAreKeyedByTheirIndexAcrossEveryCarry) {
    std::string text = "[";
    // Odd indices become objects and even ones plain numbers, so the text starts [0,{"i":1},2.
    // Each value repeats its index, and a wrong key therefore shows up as a wrong value.
    for (int i = 0; i < 3001; ++i)
        text += (i ? "," : "") + std::string(i % 2 ? "{\"i\":" : "") + std::to_string(i) + (i % 2 ? "}" : "");
    text += "]";
    auto tree = Parse(text);
    // The samples lie where the index gains a digit (9 to 10, 99 to 100, 999 to 1000), around
    // 1024, and at both ends.
    for (int i : {0, 8, 9, 10, 11, 99, 100, 101, 998, 999, 1000, 1023, 1024, 1025, 3000}) {
        const std::string key = std::to_string(i);
        SCOPED_TRACE(key);
        if (i % 2)
            EXPECT_EQ(tree->GetProperty(key + "/i")->Value(), key);
        else
            EXPECT_EQ(tree->GetProperty(key)->Value(), key);
    }
    EXPECT_EQ(tree->Count(), 3001u);
    // Numbers and objects are listed separately by the tree, yet they must be written back
    // interleaved by index.
    EXPECT_EQ(Json::GetJsonFromPropertyTree(*tree), text);
}

TEST_F(StorageTest, AValueLongerThanTheSlotHoldsKeepsItsLength) {
    // Three characters past kMostInline, so the value is over the limit and not just at it.
    const std::string text(PropertyTree::StoredScalar::kMostInline + 3, 'v');
    auto tree = Parse("{\"long\":\"" + text + "\",\"n\":1}");
    const auto entries = tree->Properties();
    EXPECT_EQ(entries[0].Value().size(), text.size());
    EXPECT_EQ(entries[1].Value(), "1");
    auto copy = tree->Clone();
    // The copy is read only after the original is gone, so the long value must have been copied in
    // full and not just referred to.
    tree.reset();
    EXPECT_EQ(copy->Properties()[0].Value().size(), text.size());
    EXPECT_EQ(copy->GetProperty("long")->Value().size(), text.size());
    // The 17 are the characters around the value: nine in {"long":" before it and eight in
    // ","n":1} after it.
    EXPECT_EQ(Json::GetJsonFromPropertyTree(*copy).size(), text.size() + 17);  // {"long":"...","n":1}
}

TEST_F(StorageTest, EmptyKeysStayKeysWhenHandedOn) {
    auto tree = Parse(R"({"":"e","t":{"":1}})");
    PropertyTree other;
    for (const auto& e : tree->Properties()) {
        // A view with a null pointer would be taken for a missing key, so even a key of length
        // zero has to point at something when it is passed on.
        ASSERT_NE(e.key.data(), nullptr);
        other.AddProperty(e.key, e.property);
    }
    for (const auto& e : tree->PropertyTrees()) other.AddPropertyTree(e.key, e.tree);
    EXPECT_EQ(other.GetProperty("")->Value(), "e");
    EXPECT_EQ(Json::GetJsonFromPropertyTree(other), R"({"":"e","t":{"":1}})");
}

TEST_F(StorageTest, SharedMembersAreTheSameObjects) {
    auto tree = Parse(R"({"a":"1","t":{"b":2}})");
    PropertyTree shared;
    // This member must disappear: ShareMembersOf replaces what the tree holds instead of adding to
    // it.
    shared.AddProperty("gone", "x");
    shared.ShareMembersOf(*tree);
    EXPECT_FALSE(shared.ContainsKey("gone"));
    EXPECT_EQ(shared.GetProperty("a"), tree->GetProperty("a"));
    EXPECT_EQ(shared.GetPropertyTree("t"), tree->GetPropertyTree("t"));
    // An edit made through one tree shows in the JSON of the other, which is how sharing differs
    // from Clone.
    shared.GetProperty("a")->SetValue("2");
    EXPECT_EQ(Json::GetJsonFromPropertyTree(*tree), R"({"a":"2","t":{"b":2}})");
}

}  // namespace
}  // namespace velmora::serialization
