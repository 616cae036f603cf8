#pragma once
// Cached application directories and flags. Written once at start-up on the
// main thread (before any worker thread runs), read from any thread after.
#include <string>
#include <utility>

namespace velmora::foundation {

// What the engine reports about the running application.
struct ApplicationPaths {
    std::string dataPath;
    std::string persistentDataPath;
    std::string temporaryCachePath;
    std::string streamingAssetsPath;
    bool isBatchMode = false;
};

class Application {
public:
    static const std::string& DataPath() { return values_.dataPath; }
    static const std::string& PersistentDataPath() { return values_.persistentDataPath; }
    static const std::string& TemporaryCachePath() { return values_.temporaryCachePath; }
    static const std::string& StreamingAssetsPath() { return values_.streamingAssetsPath; }
    static bool IsBatchMode() { return values_.isBatchMode; }

    static void SetDataPath(std::string value) { values_.dataPath = std::move(value); }
    static void SetPersistentDataPath(std::string value) { values_.persistentDataPath = std::move(value); }
    static void SetTemporaryCachePath(std::string value) { values_.temporaryCachePath = std::move(value); }
    static void SetStreamingAssetsPath(std::string value) { values_.streamingAssetsPath = std::move(value); }
    static void SetIsBatchMode(bool value) { values_.isBatchMode = value; }

    // Fills all five values at once; the engine's load hook calls it.
    static void CacheRuntimeValues(const ApplicationPaths& paths);

private:
    static ApplicationPaths values_;
};

}  // namespace velmora::foundation
