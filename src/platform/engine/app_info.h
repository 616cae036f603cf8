#pragma once
// What the engine knows about the application and the device.
#include <string>

namespace velmora::platform::engine {

enum class RuntimePlatform { Android, Desktop, Editor, IOS };

struct AppInfo {
    std::string identifier = "com.marlowbyte.taptussle";
    std::string version = "1.0.0";
    std::string productName = "Tap Tussle!";
    std::string companyName = "Marlowbyte";
    RuntimePlatform platform = RuntimePlatform::Android;
    bool isEditor = false;
    bool isBatchMode = false;
    std::string dataPath;
    std::string persistentDataPath;
    std::string temporaryCachePath;
    std::string streamingAssetsPath;
    // The device language as the engine names it ("English", "Turkish", ...).
    std::string systemLanguage = "English";
    bool internetReachable = true;
};

}  // namespace velmora::platform::engine
