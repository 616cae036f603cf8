// The public JSONTestSuite parsing corpus: accepted documents round-trip to a
// fixed point, and no document crashes or hangs the reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <velmora/foundation/exceptions.h>
#include <velmora/serialization/json_text.h>

namespace velmora::serialization {
namespace {

namespace fs = std::filesystem;

// tests/data/JSONTestSuite (MIT licence, see its LICENSE file).
fs::path CorpusDir() { return fs::path(VELMORA_SOURCE_DIR) / "tests" / "data" / "JSONTestSuite" / "test_parsing"; }

// Binary mode keeps the bytes as they are stored, line endings and invalid UTF-8 included, because
// some documents test exactly those. A file that cannot be opened reads as empty text.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Picks the names that begin with the prefix and an underscore, so 'n' matches "n_...". With the
// error code, a directory that cannot be opened gives an empty list instead of an exception.
// Directory order is unspecified, hence the sort.
std::vector<fs::path> Files(char prefix) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(CorpusDir(), ec))
        if (e.path().filename().string().starts_with(std::string(1, prefix) + "_")) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

bool TopLevelIsContainer(const std::string& text) {
    const auto at = text.find_first_not_of(" \t\r\n");
    return at != std::string::npos && (text[at] == '{' || text[at] == '[');
}

class JsonTestSuite : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running. Initialize(nullptr) puts back
    // throwing mode, which the reader test below leaves switched off when it ends.
    void SetUp() override {
        ASSERT_TRUE(fs::is_directory(CorpusDir())) << "corpus not found in " << CorpusDir();
        foundation::Exceptions::Initialize(nullptr);
    }
};

TEST_F(JsonTestSuite, AcceptedDocumentsWriteBackToAFixedPoint) {
    // Documents that repeat a key cannot be held by the tree.
    const std::set<std::string> repeatedKeys = {"y_object_duplicated_key.json",
                                                "y_object_duplicated_key_and_value.json"};
    int checked = 0;
    for (const auto& file : Files('y')) {
        const std::string text = ReadFile(file);
        // Scalar documents are passed over here; only objects and arrays are written back.
        if (!TopLevelIsContainer(text) || repeatedKeys.count(file.filename().string())) continue;
        SCOPED_TRACE(file.filename().string());
        try {
            // The first write may change spacing and escapes, so its result is compared with a
            // second write, not with the file.
            const std::string first = Json::GetJsonFromPropertyTree(*Json::GetPropertyTreeFromJson(text));
            const std::string second = Json::GetJsonFromPropertyTree(*Json::GetPropertyTreeFromJson(first));
            EXPECT_EQ(first, second);
            ++checked;
        } catch (const std::exception& e) {
            ADD_FAILURE() << DescribeException(e);
        }
    }
    // Without a minimum, an empty file list would let the test pass.
    EXPECT_GT(checked, 80);
}

TEST_F(JsonTestSuite, NoDocumentCrashesTheReader) {
    int files = 0;
    for (char prefix : {'y', 'n', 'i'}) {
        for (const auto& file : Files(prefix)) {
            const std::string text = ReadFile(file);
            for (bool throwing : {true, false}) {
                // Both modes matter: malformed text may throw in one and be reported in the other.
                foundation::Exceptions::Initialize(
                    std::make_shared<foundation::FixedTextValue>(throwing ? "true" : "false"));
                try {
                    auto tree = Json::GetPropertyTreeFromJson(text);
                    (void)Json::GetJsonFromPropertyTree(*tree, true);
                } catch (const Exception&) {
                    // malformed text or a repeated key: a clean error is all we ask
                }
            }
            ++files;
        }
    }
    EXPECT_GT(files, 300);
}

}  // namespace
}  // namespace velmora::serialization
