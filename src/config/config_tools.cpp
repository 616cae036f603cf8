#include <velmora/config/config_tools.h>
#include <velmora/config/config_tools_testing.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <set>
#include <optional>
#include <system_error>

#include <velmora/foundation/application.h>
#include <velmora/foundation/cryptography_utility.h>
#include <velmora/foundation/file_utility.h>
#include <velmora/logging/log.h>
#include <velmora/platform/engine/console.h>
#include <velmora/platform/engine/engine.h>
#include <velmora/serialization/json_text.h>
#include <velmora/support/errors.h>
#include <velmora/support/posix_file.h>

namespace velmora::config {

namespace fs = std::filesystem;
using platform::engine::Engine;
using platform::engine::Preferences;

namespace {

struct ToolsState {
    std::shared_ptr<Config> lastLoadedConfig;
    std::string configHash;
    bool isHashValid = false;
};

ToolsState& State() {
    static ToolsState state;
    return state;
}

std::optional<std::string> ReadFile(const fs::path& path) {
    std::string text;
    if (posix::ReadAll(path, text) != 0) return std::nullopt;
    return text;
}

// Replaces `path` atomically and durably (unique temporary, fsync of the file
// and of the folder). Returns an error text, or empty on success.
std::string WriteFileDurably(const fs::path& path, std::string_view text) {
    const int err = posix::ReplaceFile(path, text);
    return err ? posix::DescribeErrno(err, "cannot replace", path) : std::string();
}

// A UTF-8 byte-order mark is not part of the document.
std::string_view WithoutByteOrderMark(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return text;
}

void RemoveFile(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

Preferences* Prefs() {
    Engine* engine = Engine::Instance();
    return engine ? &engine->Prefs() : nullptr;
}

fs::path PatchPath() { return fs::path(ConfigTools::ConfigTargetDirectory()) / ConfigTools::LastPatchFilename; }
fs::path CounterPatchPath() {
    return fs::path(ConfigTools::ConfigTargetDirectory()) / ConfigTools::LastCounterPatchFilename;
}

bool Exists(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// Forgets the stored permanent patch.
void DiscardStoredPatch(Preferences& prefs) {
    prefs.SetString(ConfigTools::PatchedConfigHashKey, "");
    prefs.SetString(ConfigTools::LastPatchIdKey, "");
    prefs.Save();
    RemoveFile(PatchPath());
    RemoveFile(CounterPatchPath());
}

// Parses stored JSON; nullptr (with the reason in `error`) when it is
// malformed or holds no object (an array is no object either).
std::shared_ptr<serialization::PropertyTree> ParseStored(const std::string& text, std::string& error) {
    try {
        auto tree = serialization::Json::GetPropertyTreeFromJson(text);
        if (!tree || tree->HasSequentialLayout()) {
            error = "no JSON object";
            return nullptr;
        }
        return tree;
    } catch (const std::exception& e) {
        error = e.what();
        return nullptr;
    }
}

// Merges the stored permanent patch into a freshly loaded configuration, or
// discards it when the shipped document changed or the stored state is not
// complete.
void ApplyStoredPatch(Config& config) {
    Preferences* prefs = Prefs();
    if (!prefs || ConfigTools::ConfigTargetDirectory().empty()) return;
    // Left over from a write that a kill interrupted; the real files are intact.
    posix::RemoveStaleTemporaries(PatchPath());
    posix::RemoveStaleTemporaries(CounterPatchPath());
    RemoveFile(PatchPath().string() + ".tmp");  // the fixed name of earlier versions
    RemoveFile(CounterPatchPath().string() + ".tmp");
    if (!Exists(PatchPath())) return;
    if (prefs->GetString(ConfigTools::PatchedConfigHashKey) != ConfigTools::GetConfigHash()) {
        DiscardStoredPatch(*prefs);
        return;
    }
    const auto text = ReadFile(PatchPath());
    if (!text || text->empty()) return;
    const auto counterText = ReadFile(CounterPatchPath());
    std::string error;
    if (!counterText || counterText->empty()) {
        ConfigTools::LogError(
            "Stored configuration patch has no counter-patch; discarding it and using the shipped "
            "configuration");
        DiscardStoredPatch(*prefs);
        return;
    }
    auto patch = ParseStored(*text, error);
    if (patch && !ParseStored(*counterText, error)) patch.reset();
    if (!patch) {
        ConfigTools::LogError("Stored configuration patch is malformed (" + error +
                              "); discarding it and using the shipped configuration");
        DiscardStoredPatch(*prefs);
        return;
    }
    config.Update(*patch);
    // A kill between writing the files and saving the identifier leaves the
    // identifier of the patch before; the file wins.
    if (const std::string id = ConfigTools::GetChecksum(*text); prefs->GetString(ConfigTools::LastPatchIdKey) != id) {
        prefs->SetString(ConfigTools::LastPatchIdKey, id);
        prefs->Save();
    }
}

// Removes the null scalars of `document` whose key `next` (the document the
// next start builds) does not have, at every level.
void RemoveAddedNulls(serialization::PropertyTree& document, const serialization::PropertyTree& next) {
    std::set<std::string, std::less<>> scalars, trees;
    for (const auto& e : next.Properties()) scalars.emplace(e.key);
    for (const auto& e : next.PropertyTrees()) trees.emplace(e.key);
    std::vector<std::string> gone;
    for (const auto& e : document.Properties())
        if (e.ObjectType() == serialization::JsonObjectType::Null && !scalars.count(e.key) && !trees.count(e.key))
            gone.emplace_back(e.key);
    for (const auto& key : gone) document.RemoveProperty(key);
    for (const auto& e : document.PropertyTrees())
        if (trees.count(e.key)) RemoveAddedNulls(*e.tree, *next.GetPropertyTree(e.key));
}

// Stores a permanent patch: counter-patch first, then the patch, then the
// preferences. False (logged) when a file could not be written.
bool StorePatch(Preferences& prefs, const serialization::PropertyTree& counterPatch, std::string_view patchText,
                const std::string& patchId) {
    std::error_code ec;
    fs::create_directories(ConfigTools::ConfigTargetDirectory(), ec);
    std::string error = WriteFileDurably(CounterPatchPath(),
                                         serialization::Json::GetJsonFromPropertyTree(counterPatch));
    if (error.empty()) error = WriteFileDurably(PatchPath(), patchText);
    if (!error.empty()) {
        ConfigTools::LogError("Configuration patch not stored: " + error);
        return false;
    }
    prefs.SetString(ConfigTools::LastPatchIdKey, patchId);
    prefs.SetString(ConfigTools::PatchedConfigHashKey, ConfigTools::GetConfigHash());
    prefs.Save();
    return true;
}

// The keys of both trees, nested as in either (a key that is a subtree in
// one of them is a subtree here); the values do not matter.
std::shared_ptr<serialization::PropertyTree> KeyUnion(const serialization::PropertyTree& a,
                                                      const serialization::PropertyTree& b) {
    auto result = std::make_shared<serialization::PropertyTree>(a.HasSequentialLayout());
    const auto subtree = [](const serialization::PropertyTree& t, std::string_view key) {
        return t.ContainsPropertyTreeKey(key) ? t.GetPropertyTree(key) : nullptr;
    };
    const auto add = [&](const serialization::PropertyTree& self, const serialization::PropertyTree& other) {
        for (const auto& e : self.PropertyTrees()) {
            if (result->ContainsPropertyTreeKey(e.key)) continue;
            if (result->ContainsPropertyKey(e.key)) result->RemoveProperty(e.key);
            const auto theirs = subtree(other, e.key);
            result->AddPropertyTree(e.key, theirs ? KeyUnion(*e.tree, *theirs) : e.tree->Clone());
        }
        for (const auto& e : self.Properties())
            if (!result->ContainsPropertyTreeKey(e.key) && !result->ContainsPropertyKey(e.key))
                result->AddProperty(e.key, e.property->Clone());
    };
    add(a, b);
    add(b, a);
    return result;
}

std::shared_ptr<serialization::PropertyTree> Child(const serialization::PropertyTree* tree, std::string_view key) {
    if (!tree || !tree->ContainsPropertyTreeKey(key)) return nullptr;
    return tree->GetPropertyTree(key);
}

std::shared_ptr<serialization::SmartProperty> Scalar(const serialization::PropertyTree* tree, std::string_view key) {
    if (!tree) return nullptr;
    for (const auto& e : tree->Properties())
        if (e.key == key) return e.property;
    return nullptr;
}

// One past the highest element position of an array tree; nothing when a
// key is no position or the positions are far sparser than the reader makes.
std::optional<std::size_t> ElementCount(const serialization::PropertyTree& array) {
    std::size_t count = 0;
    const auto see = [&](std::string_view key) {
        std::size_t index = 0;
        const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), index);
        if (ec != std::errc() || end != key.data() + key.size() || key.empty()) return false;
        count = std::max(count, index + 1);
        return true;
    };
    for (const auto& e : array.Properties())
        if (!see(e.key)) return std::nullopt;
    for (const auto& e : array.PropertyTrees())
        if (!see(e.key)) return std::nullopt;
    if (count > 64 * array.Count() + 4096) return std::nullopt;
    return count;
}

}  // namespace

std::shared_ptr<Config> ConfigTools::LoadConfig(bool forceReload) {
    auto& s = State();
    if (!s.lastLoadedConfig || forceReload) s.lastLoadedConfig = LoadConfigFromFile();
    return s.lastLoadedConfig;
}

std::shared_ptr<Config> ConfigTools::LoadConfigFromFile() {
    State().isHashValid = false;
    return LoadConfigFromText(LoadConfigText(false));
}

std::optional<std::string> ConfigTools::LoadConfigText(bool checkStreamingAssets) {
    Engine* engine = Engine::Instance();
    if (checkStreamingAssets) {
        // A folder, or the package's assets through the Android runtime.
        if (auto text = foundation::FileUtility::ReadTextFile(RelativeConfigPath,
                                                              foundation::TargetDirectory::StreamingAssets))
            return text;
    }
    if (engine && engine->GetResources().Exists(ConfigResourceName)) {
        auto text = engine->GetResources().LoadText(ConfigResourceName);
        if (text && !text->empty()) {
            State().isHashValid = ValidateHash(*text);
            return text;
        }
    }
    LogWarning("Local config not found");
    return std::nullopt;
}

std::shared_ptr<Config> ConfigTools::LoadConfigFromText(const std::optional<std::string>& configText) {
    if (!configText) return std::make_shared<Config>();
    std::shared_ptr<Config> config;
    try {
        auto tree = serialization::Json::GetPropertyTreeFromJson(WithoutByteOrderMark(*configText));
        if (!tree) throw InvalidJsonFormatException("the document holds no JSON object");
        config = std::make_shared<Config>(tree);
        ApplyStoredPatch(*config);
    } catch (const std::exception& e) {
        LogError(std::string(RelativeConfigPath) + ": " + e.what());
        throw;
    }
    return config;
}

void ConfigTools::ApplyPatch(std::string_view patchText, bool permanent) {
    auto config = LoadConfig();
    const std::string patchId = GetChecksum(patchText);
    Preferences* prefs = Prefs();
    const bool canStore = prefs && !ConfigTargetDirectory().empty();
    const bool patchStored = canStore && Exists(PatchPath());
    if (patchStored) {
        // The stored file is what the next start applies; the identifier in
        // the preferences lags behind it after a kill between the two writes.
        const auto stored = ReadFile(PatchPath());
        if (stored && GetChecksum(*stored) == patchId) {
            LogInfo("New patch is identical to currently applied one");
            return;
        }
    }
    auto patch = serialization::Json::GetPropertyTreeFromJson(patchText);
    if (!patch || patch->HasSequentialLayout()) {
        LogError("Configuration patch holds no JSON object");
        return;
    }
    if (permanent && !canStore) LogError("No preference store: the configuration patch is applied for this run only");

    if (patchStored && prefs->GetString(PatchedConfigHashKey) == GetConfigHash()) {
        std::shared_ptr<serialization::PropertyTree> counter;
        if (const auto counterText = ReadFile(CounterPatchPath()); counterText && !counterText->empty()) {
            std::string error;
            counter = ParseStored(*counterText, error);
        }
        if (!counter) {
            LogError("Can't load last patch's counter-patch. To prevent data corruption, merge won't happen!");
            return;
        }
        if (permanent) {
            // Every key either patch touches, with its value from before both.
            auto shape = KeyUnion(*patch, *counter);
            StorePatch(*prefs, *ThreeWayMerge(*shape, counter.get(), config.get()), patchText, patchId);
        }
        auto merged = counter->Clone();
        merged->Update(*patch);
        // Where the last patch made a subtree of a scalar, the counter-patch
        // brings the scalar back; the merge alone keeps the subtree.
        RestoreScalars(*config, *counter);
        config->Update(*merged);
        // The counter-patch gives a member the last patch added a null
        // value; the next start does not have it at all.
        if (auto shipped = LoadConfigText(false)) {
            auto next = serialization::Json::GetPropertyTreeFromJson(WithoutByteOrderMark(*shipped));
            if (next) {
                next->Update(*patch);
                RemoveAddedNulls(*config, *next);
            }
        }
        return;
    }
    if (permanent && canStore)
        StorePatch(*prefs, *ThreeWayMerge(*patch, config.get(), config.get()), patchText, patchId);
    config->Update(*patch);
}

void ConfigTools::ResetConfigCache() { State().lastLoadedConfig.reset(); }

void ConfigTools::SetConfigHash(std::string digest) { State().configHash = std::move(digest); }
const std::string& ConfigTools::GetConfigHash() { return State().configHash; }

bool ConfigTools::ValidateHash(std::string_view text) {
    const std::string& expected = GetConfigHash();
    return !expected.empty() && expected == GetChecksum(text);
}

std::string ConfigTools::GetChecksum(std::string_view text) { return foundation::CryptographyUtility::MD5(text); }
bool ConfigTools::IsHashValid() { return State().isHashValid; }
bool ConfigTools::IsConfigFileUnchanged() { return State().isHashValid; }

void ConfigTools::RestoreScalars(serialization::PropertyTree& document, const serialization::PropertyTree& counter) {
    for (const auto& e : counter.Properties())
        if (document.ContainsPropertyTreeKey(e.key)) document.RemovePropertyTree(e.key);
    for (const auto& e : counter.PropertyTrees())
        if (document.ContainsPropertyTreeKey(e.key)) RestoreScalars(*document.GetPropertyTree(e.key), *e.tree);
}

std::shared_ptr<serialization::PropertyTree> ConfigTools::ThreeWayMerge(const serialization::PropertyTree& source,
                                                                        const serialization::PropertyTree* first,
                                                                        const serialization::PropertyTree* second) {
    // The value before the patch may have another shape than the patch's: a
    // scalar where the patch has a subtree, a subtree where it has a scalar.
    // It is kept whole, so the counter-patch restores it.
    auto result = std::make_shared<serialization::PropertyTree>(source.HasSequentialLayout());
    const auto null = [] {
        return std::make_shared<serialization::JsonProperty>("null", serialization::JsonObjectType::Null);
    };
    const auto mergeTree = [&](std::string_view key, const serialization::PropertyTree& tree) {
        auto f = Child(first, key);
        auto s = Child(second, key);
        if (f) {
            result->AddPropertyTree(key, ThreeWayMerge(tree, f.get(), s.get()));
        } else if (auto scalar = Scalar(first, key)) {
            result->AddProperty(key, scalar->Clone());
        } else if (s) {
            result->AddPropertyTree(key, ThreeWayMerge(tree, nullptr, s.get()));
        } else if (auto other = Scalar(second, key)) {
            result->AddProperty(key, other->Clone());
        } else {
            result->AddProperty(key, null());
        }
    };
    const auto mergeScalar = [&](std::string_view key) {
        if (auto value = Scalar(first, key))
            result->AddProperty(key, value->Clone());
        else if (auto tree = Child(first, key))
            result->AddPropertyTree(key, tree->Clone());
        else if (auto other = Scalar(second, key))
            result->AddProperty(key, other->Clone());
        else if (auto otherTree = Child(second, key))
            result->AddPropertyTree(key, otherTree->Clone());
        else
            result->AddProperty(key, null());
    };
    // The reader keeps an array's elements by position, so "[,9]" patches
    // element 1 only. Written out, the counter-patch is a JSON array, which
    // has no holes: every position up to the last one the patch names is
    // filled (from the values before the patch), or the counter-patch would
    // put its values back one place too early when it is read again.
    if (const auto count = source.HasSequentialLayout() ? ElementCount(source) : std::nullopt) {
        for (std::size_t i = 0; i < *count; ++i) {
            const std::string key = std::to_string(i);
            if (source.ContainsPropertyTreeKey(key))
                mergeTree(key, *source.GetPropertyTree(key));
            else
                mergeScalar(key);
        }
        return result;
    }
    for (const auto& e : source.PropertyTrees()) mergeTree(e.key, *e.tree);
    for (const auto& e : source.Properties()) mergeScalar(e.key);
    return result;
}

std::string ConfigTools::ConfigTargetDirectory() {
    if (Engine* engine = Engine::Instance(); engine && !engine->App().persistentDataPath.empty())
        return engine->App().persistentDataPath;
    return foundation::Application::PersistentDataPath();
}

void ConfigTools::LogInfo(std::string_view message) {
    if (logging::Log::IsCreated())
        logging::Log::Info(message);
    else
        platform::engine::debug::Log(message);
}

void ConfigTools::LogWarning(std::string_view message) {
    if (logging::Log::IsCreated())
        logging::Log::Warning(message);
    else
        platform::engine::debug::LogWarning(message);
}

void ConfigTools::LogError(std::string_view message) {
    if (logging::Log::IsCreated())
        logging::Log::Error(message);
    else
        platform::engine::debug::LogError(message);
}

void ResetConfigToolsForTests() {
    auto& s = State();
    s.lastLoadedConfig.reset();
    s.configHash.clear();
    s.isHashValid = false;
}

}  // namespace velmora::config
