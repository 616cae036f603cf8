// Cache names, metadata files, the cache operations and the clearing policy,
// on real files.
#include <sys/stat.h>

#include <chrono>
#include <climits>

#include <velmora/assets/assets_config_node.h>
#include <velmora/assets/assets_service.h>
#include <velmora/assets/assets_utility.h>
#include <velmora/assets/cache.h>
#include "assets_fixture.h"
#include <velmora/serialization/json_serializer.h>
#include <velmora/support/errors.h>

namespace velmora::assets {
namespace {

using testing::AssetsFixture;

// GetUrlHash must give the same signed 32-bit value for the same bytes on each platform and in
// each release. The cases cover plain text, the empty string, which still has a fixed non-zero
// hash, a full URL and non-ASCII UTF-8 text, where a change in how text is split into units would
// show.
TEST(AssetsUtilityTest, UrlHashAndTemporaryNamesStayFixed) {
    struct Case {
        std::string url;
        std::int32_t hash;
    };
    // These hashes name files on devices: they must never change.
    for (const Case& c : {Case{"abc", 1099313834}, Case{"", 371857150}, Case{"http://127.0.0.1/x.png", 860934061},
                          Case{"\xC3\xA9\xF0\x9F\x98\x80", 923813316}})
        EXPECT_EQ(AssetsUtility::GetUrlHash(c.url), c.hash) << c.url;
    // HashText writes the magnitude without the sign, so no minus ends up in a file name.
    // INT32_MIN is the edge: its magnitude, 2147483648, does not fit in 32 signed bits, so a plain
    // negation of the int would overflow.
    EXPECT_EQ(AssetsUtility::HashText(INT32_MIN), "2147483648");
    EXPECT_EQ(AssetsUtility::HashText(-5), "5");

    struct Name {
        std::string url, name;
    };
    // The name is what follows the last slash or backslash, cut at its last dot. The query is not
    // parsed: "b.png?v=1" loses it only because it comes after the dot, while "b?v=1.5" keeps
    // "?v=1" and loses ".5". A trailing slash gives an empty name.
    for (const Name& n : {Name{"abc", "abc"}, Name{"http://h/a/b.png", "b"}, Name{"http://h/a/b.tar.gz", "b.tar"},
                          Name{"http://h/a/b.png?v=1", "b"}, Name{"http://h/a/b?v=1.5", "b?v=1"},
                          Name{"http://h/a\\c.jpg", "c"}, Name{"http://h/a/", ""}, Name{"http://h/file", "file"}})
        EXPECT_EQ(AssetsUtility::GetUrlFileName(n.url), n.name) << n.url;
    EXPECT_EQ(AssetsUtility::GetTemporaryBasePathForUrl("abc"), "Temp/abc_1099313834");
    // With an empty name only the underscore and the hash remain, so the hash alone tells such
    // URLs apart.
    EXPECT_EQ(AssetsUtility::GetTemporaryBasePathForUrl("http://h/a/"),
              "Temp/_" + AssetsUtility::HashText(AssetsUtility::GetUrlHash("http://h/a/")));
}

TEST(AssetsUtilityTest, JoinsServerAddressesAndCachePaths) {
    // All slashes at the joint collapse into one, whichever side they come from, while the "//"
    // after the scheme stays.
    EXPECT_EQ(AssetsUtility::CombineUri("srv/a/", "/b/c"), "srv/a/b/c");
    EXPECT_EQ(AssetsUtility::CombineUri("http://h//", "x"), "http://h/x");
    // Written as try and catch because the message is checked too; FAIL() ends the test if nothing
    // is thrown.
    try {
        AssetsUtility::CombineUri("", "x");
        FAIL();
    } catch (const ArgumentException& e) {
        EXPECT_STREQ(e.what(), "Server url cannot be empty.");
    }
    EXPECT_EQ(AssetsUtility::GetFilePathInCache("/x/y"), "AssetBundles/x/y");
    EXPECT_EQ(AssetsUtility::GetFilePathInCache("x/y"), "AssetBundles/x/y");
    // Without a variant the resource is itself the file; with one, the resource becomes a
    // directory and the variant the file in it. Dots in a variant such as "v1.5" are ordinary
    // characters.
    EXPECT_EQ(AssetsUtility::GetVariantCachePath("res", ""), "AssetBundles/res");
    EXPECT_EQ(AssetsUtility::GetVariantCachePath("res", "high"), "AssetBundles/res/high");
    EXPECT_EQ(AssetsUtility::GetVariantCachePath("/x/y", "v1.5"), "AssetBundles/x/y/v1.5");
}

TEST(AssetsUtilityTest, RefusesPathsThatLeaveTheCache) {
    struct Case {
        std::string resource, variant;
    };
    // Each case must throw, not be cleaned up. A leading slash is dropped from a resource, which
    // leaves "/" empty and so refused, but a variant may not start with one. The length given to
    // std::string keeps the embedded null byte; without it the literal would end at "a", a valid
    // path.
    for (const Case& c : {Case{"..", ""}, Case{"../../etc", ""}, Case{"a/../b", ""}, Case{"a/.", ""}, Case{"", ""},
                          Case{"", "v"}, Case{"res", "/abs"}, Case{"res", ".."}, Case{"res", "x/../../y"},
                          Case{std::string("a\0b", 3), ""}, Case{"/", ""}})
        EXPECT_THROW(AssetsUtility::GetVariantCachePath(c.resource, c.variant), ArgumentException)
            << c.resource << " / " << c.variant;
    EXPECT_THROW(AssetsUtility::GetFilePathInCache("../x"), ArgumentException);
    EXPECT_THROW(AssetsUtility::GetTemporaryBasePathForUrl(std::string("http://h/\0x", 10)), ArgumentException);
    // A URL cannot reach outside Temp: its name is only what follows the last separator.
    EXPECT_EQ(AssetsUtility::GetTemporaryBasePathForUrl("http://h/../.."),
              "Temp/._" + AssetsUtility::HashText(AssetsUtility::GetUrlHash("http://h/../..")));
}

class CacheTest : public AssetsFixture {};

TEST_F(CacheTest, MetadataIsWrittenExactlyAndReadBack) {
    WriteFile("Temp/x", "data");
    Cache::CreateFileMeta("Temp/x", 1, std::string("image/png"), ".png");
    EXPECT_EQ(ReadFile("Temp/x.meta"), R"({"fileVersion":1,"mimeType":"image/png","fileExtension":".png"})");
    // A second call replaces the earlier metadata. A missing MIME type is written as null, but an
    // empty extension as an empty string.
    Cache::CreateFileMeta("Temp/x", 7, std::nullopt, "");
    EXPECT_EQ(ReadFile("Temp/x.meta"), R"({"fileVersion":7,"mimeType":null,"fileExtension":""})");
    auto meta = Cache::LoadFileMeta("Temp/x.meta");
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->fileVersion, 7u);
    EXPECT_FALSE(meta->mimeType);

    try {
        Cache::CreateFileMeta("Temp/missing", 1, std::nullopt, "");
        FAIL();
    } catch (const InvalidOperationException& e) {
        EXPECT_STREQ(e.what(), "Meta file cannot be created for non existing file: \"Temp/missing\".");
    }
    // The failed call must leave no metadata behind, as that would describe a file that does not
    // exist.
    EXPECT_FALSE(Exists("Temp/missing.meta"));

    // Broken or hostile metadata counts as none.
    for (const char* text : {"{not json", "", "[1,2]", R"({"fileVersion":1,"fileExtension":"/../../x"})",
                             R"({"fileVersion":1,"fileExtension":".exe"})"}) {
        // The data file Temp/x stays in place throughout, so the results below depend on the
        // metadata alone. The last two texts are well-formed JSON and are refused for their
        // extension.
        WriteFile("Temp/x.meta", text);
        EXPECT_FALSE(Cache::LoadFileMeta("Temp/x.meta")) << text;
        EXPECT_FALSE(Cache::IsCachedVersionUpToDate("Temp/x", 1)) << text;
        EXPECT_TRUE(Cache::GetFilesInDirectory("Temp").empty()) << text;
    }
}

// A cached file is up to date when its stored version is at least the required one: stored 3
// satisfies 2 and 3 but not 4. Only the strictly higher case is logged.
TEST_F(CacheTest, VersionChecksAndTemporaryLookupFollowTheMetadata) {
    WriteFile("AssetBundles/res", "bytes");
    EXPECT_FALSE(Cache::IsCachedVersionUpToDate("AssetBundles/res", 1));  // no metadata
    Cache::CreateFileMeta("AssetBundles/res", 3, std::nullopt, "");
    EXPECT_TRUE(Cache::IsCachedVersionUpToDate("AssetBundles/res", 2));
    EXPECT_EQ(Logged("Cached resource 'AssetBundles/res' version is higher than required."), 1u);
    EXPECT_TRUE(Cache::IsCachedVersionUpToDate("AssetBundles/res", 3));
    EXPECT_FALSE(Cache::IsCachedVersionUpToDate("AssetBundles/res", 4));

    const std::string url = "http://cdn/creative.png";
    const std::string base = AssetsUtility::GetTemporaryBasePathForUrl(url);
    // Starts as true so that the check below proves the lookup sets the flag even when it finds
    // nothing.
    bool upToDate = true;
    EXPECT_FALSE(Cache::GetCachedFilePathForUrl(url, 1, upToDate));
    EXPECT_FALSE(upToDate);
    WriteFile(base + ".png", "png");
    WriteFile(base, "stale base file");  // ignored: the metadata names the .png
    // The metadata sits beside the base path without the extension, while the data file has it. A
    // lookup therefore starts from the URL alone, reads the metadata and appends the extension
    // found there.
    Cache::CreateFileMeta(base, 2, std::string("image/png"), ".png");
    std::optional<AssetMetadata> meta;
    EXPECT_EQ(AssetsUtility::GetTemporaryCachePathForUrl(url, meta), base + ".png");
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->mimeType, "image/png");
    EXPECT_EQ(Cache::GetCachedFilePathForUrl(url, 2, upToDate), base + ".png");
    EXPECT_TRUE(upToDate);
    // An outdated file is still returned; only the flag says that it is too old. Callers must
    // check both.
    EXPECT_EQ(Cache::GetCachedFilePathForUrl(url, 3, upToDate), base + ".png");
    EXPECT_FALSE(upToDate);
    EXPECT_EQ(Cache::GetCachedFilePathForUrl(url, 1, upToDate), base + ".png");
    EXPECT_TRUE(upToDate);
    EXPECT_EQ(Logged("Cached resource for URL 'http://cdn/creative.png' version is higher than required."), 1u);
}

TEST_F(CacheTest, DeleteFindsTheMetadataOfAnAppendedExtensionAndRemovesEmptyParents) {
    WriteFile("Temp/pic_1.png", "png");
    Cache::CreateFileMeta("Temp/pic_1.png", 1, std::nullopt, "");
    // Recreates the layout of a download, with pic_1.png beside pic_1.meta, so the delete must
    // strip ".png" to find the metadata.
    std::filesystem::rename(Persistent("Temp/pic_1.png.meta"), Persistent("Temp/pic_1.meta"));
    WriteFile("Temp/other", "x");
    Cache::DeleteFile("Temp/pic_1.png", false);
    EXPECT_EQ(FilesIn("Temp"), std::vector<std::string>{"Temp/other"});

    // Only the extensions downloads append are stripped: "v1.5" keeps its name.
    WriteFile("AssetBundles/res/v1.5", "data");
    // A neighbour that would be deleted by mistake if ".5" were taken for an extension.
    WriteFile("AssetBundles/res/v1.meta", "{}");
    WriteFile("AssetBundles/res/v1.5.meta", R"({"fileVersion":1,"mimeType":null,"fileExtension":""})");
    Cache::DeleteFile("AssetBundles/res/v1.5", true);
    EXPECT_EQ(FilesIn("AssetBundles"), std::vector<std::string>{"AssetBundles/res/v1.meta"});

    // The directory must hold nothing else, or the parents would rightly survive the next delete.
    std::filesystem::remove(Persistent("AssetBundles/res/v1.meta"));
    WriteFile("AssetBundles/res/var", "data");
    WriteFile("AssetBundles/res/var.meta", R"({"fileVersion":1,"mimeType":null,"fileExtension":""})");
    Cache::DeleteFile("AssetBundles/res/var", true);
    EXPECT_FALSE(Exists("AssetBundles/res"));
    EXPECT_FALSE(Exists("AssetBundles"));
    EXPECT_TRUE(Exists("Temp/other"));
}

TEST_F(CacheTest, MoveNeedsBothFilesAndAFreeDestination) {
    WriteFile("AssetBundles/old", "old");
    EXPECT_FALSE(Cache::MoveFile("AssetBundles/old", "AssetBundles/new"));  // no metadata
    Cache::CreateFileMeta("AssetBundles/old", 1, std::nullopt, "");
    WriteFile("AssetBundles/new", "occupied");
    EXPECT_FALSE(Cache::MoveFile("AssetBundles/old", "AssetBundles/new"));
    // A refused move must leave the pair whole: neither half may reach the destination.
    EXPECT_TRUE(Exists("AssetBundles/old.meta"));
    EXPECT_FALSE(Exists("AssetBundles/new.meta"));
    std::filesystem::remove(Persistent("AssetBundles/new"));
    // The directory AssetBundles/res does not exist yet, so the move has to create it.
    EXPECT_TRUE(Cache::MoveFile("AssetBundles/old", "AssetBundles/res/new"));
    EXPECT_EQ(FilesIn("AssetBundles"), (std::vector<std::string>{"AssetBundles/res/new", "AssetBundles/res/new.meta"}));
    EXPECT_EQ(ReadFile("AssetBundles/res/new"), "old");
}

void SetAccessTime(const std::filesystem::path& path, std::chrono::system_clock::time_point when) {
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
    // The first entry is the access time, the second the modification time, which UTIME_OMIT
    // leaves unchanged.
    const struct timespec times[2] = {{static_cast<time_t>(s), 0}, {0, UTIME_OMIT}};
    // ASSERT_EQ returns from this helper only; the calling test carries on after a failure.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST_F(CacheTest, ClearingRemovesUnconfiguredAndUnusedFilesOnly) {
    // Writes a valid pair in which the extension is on the data file and in the metadata, but not
    // in the metadata's name.
    auto entry = [&](const std::string& base, const std::string& ext = "") {
        WriteFile(base + ext, "data");
        WriteFile(base + ".meta", R"({"fileVersion":1,"mimeType":null,"fileExtension":")" + ext + "\"}");
    };
    entry("AssetBundles/kept");
    entry("AssetBundles/multi/low");
    // The resource is configured but this variant is not, so the file must go while its sibling
    // "low" stays.
    entry("AssetBundles/multi/gone");
    entry("AssetBundles/pic", ".png");  // configured, saved with the extension of its type
    entry("AssetBundles/removed/x");
    WriteFile("AssetBundles/partial.part-1-1", "no metadata: never taken for a file, and removed");
    WriteFile("AssetBundles/kept-again.png", "configured, no metadata: downloaded again over it");
    WriteFile("Temp/orphan_old_4.png", "no metadata, unused for 8 days");
    WriteFile("Temp/orphan_fresh_5", "no metadata, used yesterday");
    entry("Temp/fresh_1", ".png");
    entry("Temp/old_2", ".png");
    entry("Temp/edge_3");
    const auto now = std::chrono::system_clock::now();
    // Times are set after all writes, because creating a file gives it a current access time. Only
    // data files are aged, so old_2.meta must go with its data file despite its own fresh time.
    SetAccessTime(Persistent("Temp/fresh_1.png"), now - std::chrono::hours(24 * 6));
    SetAccessTime(Persistent("Temp/old_2.png"), now - std::chrono::hours(24 * 8));
    // Five minutes short of seven days: kept, with enough slack for a slow test run.
    SetAccessTime(Persistent("Temp/edge_3"), now - std::chrono::hours(24 * 7) + std::chrono::minutes(5));
    SetAccessTime(Persistent("Temp/orphan_old_4.png"), now - std::chrono::hours(24 * 8));
    SetAccessTime(Persistent("Temp/orphan_fresh_5"), now - std::chrono::hours(24));

    // No retention is given, so the node's default applies. The last two entries hold paths that
    // the cache refuses, one in the resource and one in a variant.
    auto node = serialization::Json::DeserializeFromString<AssetsConfigNode>(R"({
        "resources": [
          {"identifier": "kept"},
          {"identifier": "kept-again"},
          {"identifier": "multi", "variants": [{"identifier": "low"}, {"identifier": "high"}]},
          {"identifier": "pic"},
          {"identifier": "../escape"},
          {"identifier": "bad", "variants": [{"identifier": "/x"}]}
        ]})");
    ASSERT_TRUE(node);
    AssetsService::ClearCache(*node);

    // The whole list is compared in byte order, so "kept-again.png" comes before "kept.meta"
    // because '-' sorts before '.'.
    EXPECT_EQ(FilesIn(""),
              (std::vector<std::string>{
                  "AssetBundles/kept", "AssetBundles/kept-again.png", "AssetBundles/kept.meta",
                  "AssetBundles/multi/low", "AssetBundles/multi/low.meta", "AssetBundles/pic.meta",
                  "AssetBundles/pic.png", "Temp/edge_3", "Temp/edge_3.meta", "Temp/fresh_1.meta", "Temp/fresh_1.png",
                  "Temp/orphan_fresh_5", "preferences.db", "preferences.db-shm", "preferences.db-wal"}))
        << "the open preference store's log stays";
    // Files that never got their metadata are a leak otherwise.
    EXPECT_EQ(Logged("Removed assets file without metadata from the cache: AssetBundles/partial.part-1-1"), 1u);
    EXPECT_EQ(Logged("Removed assets file without metadata from the cache: Temp/orphan_old_4.png"), 1u);
    EXPECT_FALSE(Exists("AssetBundles/removed"));
    EXPECT_EQ(Logged("Removed undefined assets resource from the cache: AssetBundles/multi/gone"), 1u);
    EXPECT_EQ(Logged("Removed unused assets temporary file from the cache: Temp/old_2.png"), 1u);
    // The unsafe entries were refused and skipped, not thrown.
    EXPECT_EQ(Logged("ClearCache skips a resource"), 2u);
}

TEST(AssetsConfigNodeTest, RetentionIsClampedAndComputedWide) {
    struct Case {
        std::int32_t days;
        std::int64_t seconds;
    };
    // Negative days count as 0 and large values stop at 36500. Even 30000 days make 2592000000
    // seconds, beyond a 32-bit int, hence the LL factors here and a 64-bit product in the code
    // under test.
    for (const Case& c : {Case{7, 7 * 86400}, Case{0, 0}, Case{-3, 0}, Case{INT32_MAX, 36500LL * 86400},
                          Case{30000, 30000LL * 86400}}) {
        // Each case needs a new node, since the first call fixes the result for that node.
        AssetsConfigNode node;
        node.temporaryResourcesRetention = c.days;
        EXPECT_EQ(node.TemporaryResourcesRetentionTimeSpan().count(), c.seconds) << c.days;
        node.temporaryResourcesRetention = 1;  // read once and kept
        EXPECT_EQ(node.TemporaryResourcesRetentionTimeSpan().count(), c.seconds);
    }
}

}  // namespace
}  // namespace velmora::assets
