#pragma once
// Loading the configuration document "Core/config.json", the build digest of
// the shipped document, and patches: live ones, and permanent ones stored on
// the device with a counter-patch and re-applied at the next start while the
// shipped document is unchanged.
//
// Stored state: the preferences "Core_LastPatchId" (digest of the last
// permanent patch) and "Core_PatchedConfigHash" (the build digest current when
// it was stored), and the files "lastPatch.json" and "lastCounterPatch.json"
// in the persistent data directory. Each file is replaced through a flushed
// temporary file and a rename, the counter-patch before the patch, so an
// interrupted write leaves the last complete state.
//
// Uses the running engine (resources, preference store, data directory).
// Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <velmora/config/config.h>
#include <velmora/serialization/property_tree.h>

namespace velmora::config {

class ConfigTools {
public:
    static constexpr const char* RelativeConfigPath = "Core/config.json";
    static constexpr const char* ConfigResourceName = "Core/config";
    static constexpr const char* LastPatchFilename = "lastPatch.json";
    static constexpr const char* LastCounterPatchFilename = "lastCounterPatch.json";
    static constexpr const char* PatchedConfigHashKey = "Core_PatchedConfigHash";
    static constexpr const char* LastPatchIdKey = "Core_LastPatchId";

    // The cached configuration, loaded first when absent or when forced.
    // Malformed text (document or stored patch, see LoadConfigFromText) is
    // logged and raised as InvalidJsonFormatException.
    static std::shared_ptr<Config> LoadConfig(bool forceReload = false);
    // A fresh configuration from the resource; the cache is not touched.
    static std::shared_ptr<Config> LoadConfigFromFile();
    // The document text, or nothing ("Local config not found" is logged).
    static std::optional<std::string> LoadConfigText(bool checkStreamingAssets);
    // A configuration from text (nothing: an empty one), with the stored
    // permanent patch merged in while the build digest matches. A stored
    // patch that is malformed or has no counter-patch is discarded with an
    // error line.
    static std::shared_ptr<Config> LoadConfigFromText(const std::optional<std::string>& configText);
    // Malformed patch text raises InvalidJsonFormatException.
    static void ApplyPatch(std::string_view patchText, bool permanent);
    static void ResetConfigCache();

    // The build digest: the generated ConfigHash::HashValue handed over at
    // start-up; empty when the build has none.
    static void SetConfigHash(std::string digest);
    static const std::string& GetConfigHash();
    static bool ValidateHash(std::string_view text);
    static std::string GetChecksum(std::string_view text);
    // Whether the last loaded document matched the build digest.
    static bool IsHashValid();
    static bool IsConfigFileUnchanged();

    // A tree with the keys of `source`: for each key the value of `first`,
    // else of `second`, else a null scalar. Either tree may be missing. A
    // value whose shape differs from the source's (a scalar for a subtree, a
    // subtree for a scalar) is taken whole.
    static std::shared_ptr<serialization::PropertyTree> ThreeWayMerge(const serialization::PropertyTree& source,
                                                                      const serialization::PropertyTree* first,
                                                                      const serialization::PropertyTree* second);

    // Removes the subtrees of `document` where `counter` holds a scalar, so
    // that merging the counter-patch afterwards puts the scalar back.
    static void RestoreScalars(serialization::PropertyTree& document, const serialization::PropertyTree& counter);

    // The persistent data directory the patch files live in.
    static std::string ConfigTargetDirectory();

    // Through the logger once it exists, otherwise the engine console.
    static void LogInfo(std::string_view message);
    static void LogWarning(std::string_view message);
    static void LogError(std::string_view message);
};

}  // namespace velmora::config
