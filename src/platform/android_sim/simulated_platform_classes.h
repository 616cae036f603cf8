#pragma once
// The Java classes the Android platform itself provides, simulated:
//   java.net.URL (openStream of "jar:file://<apk>!/<entry>" and "file://"
//   addresses), java.io.InputStream, java.io.InputStreamReader,
//   java.io.BufferedReader, java.util.Locale, android.os.Bundle,
//   android.content.Intent, the package manager, the window manager's
//   default display with android.util.DisplayMetrics (from the engine
//   screen), android.app.ActivityManager with its MemoryInfo (getSystemService
//   "activity"), and the game's activity behind kPlayerClassName's static
//   field "currentActivity".
// The types below are exposed so tests can read what the simulation holds.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <velmora/platform/android_sim/simulated_android_runtime.h>

namespace velmora::platform::android_sim {

// Registers every class listed above (SimulatedAndroidRuntime does this at construction).
void RegisterPlatformClasses(SimulatedAndroidRuntime& runtime);
void RegisterSimulatedIoClasses(SimulatedAndroidRuntime& runtime);

class SimulatedBundle : public SimulatedJavaObject {
public:
    SimulatedBundle();
    std::map<std::string, android::JavaValue> Entries() const;
    // "Bundle[{key=value, ...}]", keys in order.
    std::string Describe() const override;

private:
    mutable std::mutex m_;
    std::map<std::string, android::JavaValue> entries_;
};

class SimulatedIntent : public SimulatedJavaObject {
public:
    explicit SimulatedIntent(std::string action = {});
    std::string Action() const;
    std::string Package() const;
    std::int32_t Flags() const;
    void SetPackage(std::string package);
    void AddCategory(std::string category);
    // "Intent { act=... cat=[...] flg=0x... pkg=... }" like Java's toString.
    std::string Describe() const override;

private:
    mutable std::mutex m_;
    std::string action_;
    std::string package_;
    std::vector<std::string> categories_;
    std::int32_t flags_ = 0;
    std::map<std::string, android::JavaValue> extras_;
};

class SimulatedLocale : public SimulatedJavaObject {
public:
    SimulatedLocale(std::string language, std::string country);
    const std::string& Language() const { return language_; }
    const std::string& Country() const { return country_; }
    std::string Text() const;  // "en_US"
    std::string Describe() const override { return Text(); }

private:
    std::string language_;
    std::string country_;
};

class SimulatedDisplayMetrics : public SimulatedJavaObject {
public:
    SimulatedDisplayMetrics();
    // Fills the fields from the engine screen (defaults without an engine).
    void Fill(const SimulatedAndroidRuntime& runtime);

    float density = 0, scaledDensity = 0, xdpi = 0, ydpi = 0;
    std::int32_t densityDpi = 0, widthPixels = 0, heightPixels = 0;
};

// android.app.ActivityManager$MemoryInfo, filled by ActivityManager.getMemoryInfo.
class SimulatedMemoryInfo : public SimulatedJavaObject {
public:
    SimulatedMemoryInfo();
    std::int64_t totalMem = 0, availMem = 0;
};

class SimulatedActivity : public SimulatedJavaObject {
public:
    explicit SimulatedActivity(SimulatedAndroidRuntime& runtime);
    // Descriptions of the intents started, in order.
    std::vector<std::string> StartedIntents() const;

private:
    mutable std::mutex m_;
    std::vector<std::string> started_;
    std::shared_ptr<SimulatedJavaObject> packageManager_;
    std::shared_ptr<SimulatedJavaObject> windowManager_;
    std::shared_ptr<SimulatedJavaObject> resources_;
};

// A java.util.List answering "size", "get"(int) and "isEmpty": of plain
// values, or of simulated objects (each "get" hands out a new handle).
class SimulatedList : public SimulatedJavaObject {
public:
    explicit SimulatedList(std::vector<android::JavaValue> values);
    explicit SimulatedList(std::vector<std::shared_ptr<SimulatedJavaObject>> objects);

private:
    void DefineMethods();
    std::vector<android::JavaValue> values_;
    std::vector<std::shared_ptr<SimulatedJavaObject>> objects_;
    bool ofObjects_ = false;
};

// An object with fixed fields, e.g. a key/value entry of a plug-in's answer.
class SimulatedRecord : public SimulatedJavaObject {
public:
    SimulatedRecord(std::string className, std::map<std::string, android::JavaValue> fields);
    std::string Describe() const override;

private:
    std::map<std::string, android::JavaValue> fields_;
};

class SimulatedPlayerClass : public SimulatedJavaClass {
public:
    explicit SimulatedPlayerClass(SimulatedAndroidRuntime& runtime);
    const std::shared_ptr<SimulatedActivity>& Activity() const { return activity_; }

private:
    std::shared_ptr<SimulatedActivity> activity_;
};

}  // namespace velmora::platform::android_sim
