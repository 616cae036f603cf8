// The device side: locale, bundle, intents, package manager, display metrics
// and the game's activity.
#include <velmora/platform/android_sim/simulated_platform_classes.h>

#include <cmath>
#include <cstdio>

#include <velmora/platform/engine/engine.h>

namespace velmora::platform::android_sim {
namespace {

// Locale.getDisplayLanguage() in an English-speaking default display locale.
std::string EnglishLanguageName(const std::string& code) {
    static const std::map<std::string, std::string> names = {
        {"ar", "Arabic"},     {"cs", "Czech"},     {"da", "Danish"},           {"de", "German"},  {"el", "Greek"},
        {"en", "English"},    {"es", "Spanish"},   {"fi", "Finnish"},          {"fr", "French"},  {"he", "Hebrew"},
        {"hi", "Hindi"},      {"hu", "Hungarian"}, {"id", "Indonesian"},       {"it", "Italian"}, {"ja", "Japanese"},
        {"ko", "Korean"},     {"ms", "Malay"},     {"nb", "Norwegian Bokmål"}, {"nl", "Dutch"},   {"pl", "Polish"},
        {"pt", "Portuguese"}, {"ro", "Romanian"},  {"ru", "Russian"},          {"sv", "Swedish"}, {"th", "Thai"},
        {"tr", "Turkish"},    {"uk", "Ukrainian"}, {"vi", "Vietnamese"},       {"zh", "Chinese"}};
    auto it = names.find(code);
    return it == names.end() ? code : it->second;
}

// Works on its own copy of the text, character by character. The cast to unsigned char matters:
// std::tolower has undefined behaviour for a negative char, which a non-ASCII byte can be.
std::string Lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
// Counterpart of Lower, with the same cast for the same reason. SimulatedLocale uses the pair to
// bring its language and country to one fixed case.
std::string Upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Splits at the first "_" or "-", so "pt_BR" and "pt-BR" both give language "pt" and country "BR".
// Text without a separator, such as "de", is all language and leaves the country empty.
std::shared_ptr<SimulatedLocale> ParseLocale(const std::string& text) {
    const auto sep = text.find_first_of("_-");
    return std::make_shared<SimulatedLocale>(text.substr(0, sep),
                                             sep == std::string::npos ? std::string() : text.substr(sep + 1));
}

// Answers whether a package can be launched by asking the runtime on each call, so a change in the
// installed packages shows in the next answer. It holds the runtime by reference, so the runtime
// must outlive it.
class SimulatedPackageManager : public SimulatedJavaObject {
public:
    explicit SimulatedPackageManager(SimulatedAndroidRuntime& runtime)
        : SimulatedJavaObject("android.content.pm.PackageManager") {
        DefineMethod("getLaunchIntentForPackage", [&runtime](SimulatedCall& call) -> android::JavaValue {
            call.ExpectArgs(1);
            // Read as an optional so that a null name can be told from a wrong type: null raises
            // the NullPointerException below, while another type is a signature mismatch.
            auto package = call.Arg<std::optional<std::string>>(0);
            if (!package) call.Throw("java.lang.NullPointerException", "packageName is null");
            // A package that is not installed gives a null result, not an exception, so callers
            // have to test for null before they use the intent.
            if (!runtime.IsPackageInstalled(*package)) return android::JavaValue();
            // A new intent for each call, so flags or extras a caller adds do not leak into later
            // results. With an action and an installed package it meets the conditions
            // startActivity checks.
            auto intent = std::make_shared<SimulatedIntent>("android.intent.action.MAIN");
            intent->AddCategory("android.intent.category.LAUNCHER");
            intent->SetPackage(*package);
            return call.Wrap(intent);
        });
    }
};

// Writes the screen values into a metrics object the caller supplies, instead of returning a new
// one. SimulatedResources does the opposite.
class SimulatedDisplay : public SimulatedJavaObject {
public:
    explicit SimulatedDisplay(SimulatedAndroidRuntime& runtime) : SimulatedJavaObject("android.view.Display") {
        // One handler serves both methods below, so getMetrics and getRealMetrics report the same
        // size and nothing is subtracted for system bars.
        auto fill = [&runtime](SimulatedCall& call) {
            call.ExpectArgs(1);
            // ObjectArg gives nullptr just for Java null. An object of another class is a
            // signature mismatch, so past the null check the pointer is a real
            // SimulatedDisplayMetrics.
            auto metrics = call.ObjectArg<SimulatedDisplayMetrics>(0);
            if (!metrics) call.Throw("java.lang.NullPointerException", "outMetrics is null");
            metrics->Fill(runtime);
            return android::JavaValue();
        };
        DefineMethod("getMetrics", fill);
        DefineMethod("getRealMetrics", fill);
    }
};

// Creates its display once and keeps it, so repeated getDefaultDisplay calls give handles to the
// same object.
class SimulatedWindowManager : public SimulatedJavaObject {
public:
    explicit SimulatedWindowManager(SimulatedAndroidRuntime& runtime)
        : SimulatedJavaObject("android.view.WindowManager"), display_(std::make_shared<SimulatedDisplay>(runtime)) {
        DefineMethod("getDefaultDisplay", [this](SimulatedCall& call) { return call.Wrap(display_); });
    }

private:
    std::shared_ptr<SimulatedDisplay> display_;
};

class SimulatedResources : public SimulatedJavaObject {
public:
    explicit SimulatedResources(SimulatedAndroidRuntime& runtime)
        : SimulatedJavaObject("android.content.res.Resources") {
        DefineMethod("getDisplayMetrics", [&runtime](SimulatedCall& call) {
            auto metrics = std::make_shared<SimulatedDisplayMetrics>();
            metrics->Fill(runtime);
            return call.Wrap(metrics);
        });
    }
};

// android.app.ActivityManager: getMemoryInfo fills a MemoryInfo's totalMem
// and availMem from the simulated device.
class SimulatedActivityManager : public SimulatedJavaObject {
public:
    // Reached through the activity's getSystemService("activity"). The caller constructs a
    // MemoryInfo, passes it to getMemoryInfo and then reads its fields.
    explicit SimulatedActivityManager(SimulatedAndroidRuntime& runtime)
        : SimulatedJavaObject("android.app.ActivityManager") {
        DefineMethod("getMemoryInfo", [&runtime](SimulatedCall& call) {
            call.ExpectArgs(1);
            auto info = call.ObjectArg<SimulatedMemoryInfo>(0);
            if (!info) call.Throw("java.lang.NullPointerException", "outInfo is null");
            info->totalMem = runtime.TotalMemoryBytes();
            // Available memory is modelled as a fixed half of the total, whatever is really in
            // use: a total of 4000 bytes reports 2000 available.
            info->availMem = info->totalMem / 2;
            return android::JavaValue();
        });
    }
};

}  // namespace

// The field handlers read the members at the moment of access, so values that getMemoryInfo writes
// after construction are visible through handles the caller already has.
SimulatedMemoryInfo::SimulatedMemoryInfo() : SimulatedJavaObject("android.app.ActivityManager$MemoryInfo") {
    DefineField("totalMem", [this] { return android::JavaValue(static_cast<long long>(totalMem)); });
    DefineField("availMem", [this] { return android::JavaValue(static_cast<long long>(availMem)); });
}

// Bundle

SimulatedBundle::SimulatedBundle() : SimulatedJavaObject("android.os.Bundle") {
    // put<Type>(key, value): the value must have exactly that Java type.
    auto put = [this](const char* name, auto typeTag) {
        using T = decltype(typeTag);
        // The handlers capture a plain this because they are stored in the object itself.
        // Capturing a shared pointer here would make the object own itself and never be freed.
        DefineMethod(name, [this](SimulatedCall& call) {
            call.ExpectArgs(2);
            const std::string key = call.Arg<std::string>(0);
            const android::JavaValue& value = call.Args()[1];
            if constexpr (std::is_same_v<T, std::string>) {
                // A string entry may be null, since String is a reference type in Java. The
                // primitive types in the branch below have no null and need an exact match, so
                // putLong refuses an int.
                if (!value.IsNull() && !value.Is<std::string>()) call.SignatureMismatch();
            } else if (!value.Is<T>()) {
                call.SignatureMismatch();
            }
            // Taken after the arguments are checked, so a mismatch leaves the entries untouched. A
            // key that already exists is overwritten, even when its old value had another type.
            std::lock_guard lock(m_);
            entries_[key] = value;
            return android::JavaValue();
        });
    };
    // The second argument only carries the type for the generic lambda; its value is never read.
    // Adding a type takes one line here and one in the get list.
    put("putString", std::string());
    put("putInt", std::int32_t());
    put("putLong", std::int64_t());
    put("putDouble", double());
    put("putFloat", float());
    put("putBoolean", bool());

    // get<Type>(key[, default]): the Java defaults when the key is missing or of another type.
    auto get = [this](const char* name, android::JavaValue fallback, auto typeTag) {
        using T = decltype(typeTag);
        DefineMethod(name, [this, fallback](SimulatedCall& call) {
            if (call.ArgCount() != 1 && call.ArgCount() != 2) call.SignatureMismatch();
            const std::string key = call.Arg<std::string>(0);
            // The caller's default wins over the built-in one: for a missing key, getInt(key)
            // gives 0 and getInt(key, 7) gives 7.
            android::JavaValue otherwise = call.ArgCount() == 2 ? call.Args()[1] : fallback;
            std::lock_guard lock(m_);
            auto it = entries_.find(key);
            if (it == entries_.end()) return otherwise;
            if constexpr (std::is_same_v<T, std::string>) {
                if (it->second.IsNull()) return android::JavaValue();
            }
            // Numbers are not converted between types. After putInt("n", 5), getLong("n") finds an
            // int entry and returns its default 0, not 5.
            return it->second.Is<T>() ? it->second : otherwise;
        });
    };
    get("getString", android::JavaValue(), std::string());
    get("getInt", android::JavaValue(0), std::int32_t());
    get("getLong", android::JavaValue(std::int64_t{0}), std::int64_t());
    get("getDouble", android::JavaValue(0.0), double());
    get("getFloat", android::JavaValue(0.0f), float());
    get("getBoolean", android::JavaValue(false), bool());

    DefineMethod("containsKey", [this](SimulatedCall& call) {
        std::lock_guard lock(m_);
        return android::JavaValue(entries_.count(call.Arg<std::string>(0)) > 0);
    });
    DefineMethod("remove", [this](SimulatedCall& call) {
        std::lock_guard lock(m_);
        // Erasing a key that is not there does nothing, so remove needs no containsKey test first.
        entries_.erase(call.Arg<std::string>(0));
        return android::JavaValue();
    });
    DefineMethod("size", [this](SimulatedCall&) {
        std::lock_guard lock(m_);
        // Narrowed to 32 bits because size() returns a Java int; a caller that reads the result as
        // an int would not match a size_t.
        return android::JavaValue(static_cast<std::int32_t>(entries_.size()));
    });
    DefineMethod("isEmpty", [this](SimulatedCall&) {
        std::lock_guard lock(m_);
        return android::JavaValue(entries_.empty());
    });
    DefineMethod("clear", [this](SimulatedCall&) {
        std::lock_guard lock(m_);
        entries_.clear();
        return android::JavaValue();
    });
    DefineMethod("toString", [this](SimulatedCall&) { return android::JavaValue(Describe()); });
}

// Returns a copy made under the lock, so the caller can walk through it while other threads go on
// changing the bundle.
std::map<std::string, android::JavaValue> SimulatedBundle::Entries() const {
    std::lock_guard lock(m_);
    return entries_;
}

// Entries appear in key order because the map is sorted, not in the order they were put, which
// keeps the text the same between runs. An empty bundle reads "Bundle[{}]".
std::string SimulatedBundle::Describe() const {
    std::lock_guard lock(m_);
    std::string text = "Bundle[{";
    bool first = true;
    for (const auto& [key, value] : entries_) {
        text += (first ? "" : ", ") + key + "=" + value.ToString();
        first = false;
    }
    return text + "}]";
}

// Intent

SimulatedIntent::SimulatedIntent(std::string action)
    : SimulatedJavaObject("android.content.Intent"), action_(std::move(action)) {
    auto self = [](SimulatedCall& call) { return call.Wrap(call.Self()); };
    DefineMethod("getAction", [this](SimulatedCall&) {
        return Action().empty() ? android::JavaValue() : android::JavaValue(Action());
    });
    DefineMethod("setAction", [this, self](SimulatedCall& call) {
        std::lock_guard lock(m_);
        action_ = call.Arg<std::string>(0);
        return self(call);
    });
    DefineMethod("getPackage", [this](SimulatedCall&) {
        return Package().empty() ? android::JavaValue() : android::JavaValue(Package());
    });
    DefineMethod("setPackage", [this, self](SimulatedCall& call) {
        std::lock_guard lock(m_);
        package_ = call.Arg<std::string>(0);
        return self(call);
    });
    DefineMethod("addCategory", [this, self](SimulatedCall& call) {
        std::lock_guard lock(m_);
        categories_.push_back(call.Arg<std::string>(0));
        return self(call);
    });
    DefineMethod("addFlags", [this, self](SimulatedCall& call) {
        std::lock_guard lock(m_);
        flags_ |= call.Arg<std::int32_t>(0);
        return self(call);
    });
    DefineMethod("setFlags", [this, self](SimulatedCall& call) {
        std::lock_guard lock(m_);
        flags_ = call.Arg<std::int32_t>(0);
        return self(call);
    });
    DefineMethod("getFlags", [this](SimulatedCall&) { return android::JavaValue(Flags()); });
    DefineMethod("putExtra", [this, self](SimulatedCall& call) {
        call.ExpectArgs(2);
        std::lock_guard lock(m_);
        extras_[call.Arg<std::string>(0)] = call.Args()[1];
        return self(call);
    });
    DefineMethod("getStringExtra", [this](SimulatedCall& call) {
        std::lock_guard lock(m_);
        auto it = extras_.find(call.Arg<std::string>(0));
        return it != extras_.end() && it->second.Is<std::string>() ? it->second : android::JavaValue();
    });
    DefineMethod("toString", [this](SimulatedCall&) { return android::JavaValue(Describe()); });
}

// This getter and the ones below return copies, since a reference would be read after the lock is
// gone.
std::string SimulatedIntent::Action() const {
    std::lock_guard lock(m_);
    return action_;
}
std::string SimulatedIntent::Package() const {
    std::lock_guard lock(m_);
    return package_;
}
void SimulatedIntent::SetPackage(std::string package) {
    std::lock_guard lock(m_);
    package_ = std::move(package);
}
void SimulatedIntent::AddCategory(std::string category) {
    std::lock_guard lock(m_);
    categories_.push_back(std::move(category));
}
std::int32_t SimulatedIntent::Flags() const {
    std::lock_guard lock(m_);
    return flags_;
}

// Parts that are not set are left out, and each part brings its own leading space. A blank intent
// reads "Intent { }"; one with action A, flags 3 and package p reads "Intent { act=A flg=0x3 pkg=p
// }". Extras are only announced, not listed. SimulatedActivity records this text, so changing the
// format changes StartedIntents as well.
std::string SimulatedIntent::Describe() const {
    std::lock_guard lock(m_);
    std::string text = "Intent {";
    if (!action_.empty()) text += " act=" + action_;
    if (!categories_.empty()) {
        text += " cat=[";
        for (std::size_t i = 0; i < categories_.size(); ++i) text += (i ? "," : "") + categories_[i];
        text += "]";
    }
    if (flags_) {
        // Large enough for any value: "0x", eight digits and the terminator take 11 characters.
        // The unsigned cast prints a flag in the top bit as 0x80000000.
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(flags_));
        text += std::string(" flg=") + hex;
    }
    if (!package_.empty()) text += " pkg=" + package_;
    if (!extras_.empty()) text += " (has extras)";
    return text + " }";
}

// Locale

SimulatedLocale::SimulatedLocale(std::string language, std::string country)
    : SimulatedJavaObject("java.util.Locale"),
      language_(Lower(std::move(language))),
      country_(Upper(std::move(country))) {
    DefineMethod("getLanguage", [this](SimulatedCall&) { return android::JavaValue(language_); });
    DefineMethod("getCountry", [this](SimulatedCall&) { return android::JavaValue(country_); });
    DefineMethod("toString", [this](SimulatedCall&) { return android::JavaValue(Text()); });
    DefineMethod("getDisplayLanguage", [this](SimulatedCall&) {
        return android::JavaValue(language_.empty() ? std::string() : EnglishLanguageName(language_));
    });
    DefineMethod("toLanguageTag", [this](SimulatedCall&) {
        if (language_.empty() && country_.empty()) return android::JavaValue("und");
        return android::JavaValue((language_.empty() ? "und" : language_) + (country_.empty() ? "" : "-" + country_));
    });
}

// Without a country there is no trailing underscore: "de" stays "de". Without a language the
// underscore stays, as in "_US".
std::string SimulatedLocale::Text() const {
    if (country_.empty()) return language_;
    return language_ + "_" + country_;
}

// Display metrics

SimulatedDisplayMetrics::SimulatedDisplayMetrics() : SimulatedJavaObject("android.util.DisplayMetrics") {
    DefineField("density", [this] { return android::JavaValue(density); });
    DefineField("scaledDensity", [this] { return android::JavaValue(scaledDensity); });
    DefineField("xdpi", [this] { return android::JavaValue(xdpi); });
    DefineField("ydpi", [this] { return android::JavaValue(ydpi); });
    DefineField("densityDpi", [this] { return android::JavaValue(densityDpi); });
    DefineField("widthPixels", [this] { return android::JavaValue(widthPixels); });
    DefineField("heightPixels", [this] { return android::JavaValue(heightPixels); });
}

// Copies the engine's current screen into this object and derives the density values from its dpi.
// Nothing updates them afterwards until Fill is called again.
void SimulatedDisplayMetrics::Fill(const SimulatedAndroidRuntime& runtime) {
    engine::Screen screen;
    // With no engine attached, the defaults of engine::Screen are used, so the metrics can be read
    // without one.
    if (engine::Engine* engine = runtime.GetEngine()) screen = engine->GetScreen();
    widthPixels = screen.width;
    heightPixels = screen.height;
    xdpi = ydpi = screen.dpi;
    densityDpi = static_cast<std::int32_t>(std::lround(screen.dpi));
    // Android's density is relative to a 160 dpi baseline. It is taken from the rounded densityDpi
    // so that the two agree: a dpi of 420.3 gives densityDpi 420 and density 2.625, while xdpi and
    // ydpi keep 420.3. scaledDensity equals density, meaning no extra font scaling.
    density = scaledDensity = static_cast<float>(densityDpi) / 160.f;
}

// Activity

SimulatedActivity::SimulatedActivity(SimulatedAndroidRuntime& runtime)
    : SimulatedJavaObject("android.app.Activity"),
      packageManager_(std::make_shared<SimulatedPackageManager>(runtime)),
      windowManager_(std::make_shared<SimulatedWindowManager>(runtime)),
      resources_(std::make_shared<SimulatedResources>(runtime)) {
    DefineMethod("getPackageManager", [this](SimulatedCall& call) { return call.Wrap(packageManager_); });
    DefineMethod("getWindowManager", [this](SimulatedCall& call) { return call.Wrap(windowManager_); });
    DefineMethod("getResources", [this](SimulatedCall& call) { return call.Wrap(resources_); });
    // The activity serves as its own application context, so methods called on the context are the
    // ones defined here.
    DefineMethod("getApplicationContext", [](SimulatedCall& call) { return call.Wrap(call.Self()); });
    DefineMethod("getSystemService", [&runtime](SimulatedCall& call) -> android::JavaValue {
        call.ExpectArgs(1);
        // Just "activity" is a known service. Another name, or null, compares unequal and gives a
        // null result instead of an exception.
        if (call.Arg<std::optional<std::string>>(0) != std::optional<std::string>("activity"))
            return android::JavaValue();
        return call.Wrap(std::make_shared<SimulatedActivityManager>(runtime));
    });
    DefineMethod("getPackageName", [&runtime](SimulatedCall&) {
        engine::Engine* engine = runtime.GetEngine();
        // Falls back to the identifier of a default AppInfo when no engine is attached.
        return android::JavaValue(engine ? engine->App().identifier : engine::AppInfo{}.identifier);
    });
    DefineMethod("startActivity", [this, &runtime](SimulatedCall& call) {
        call.ExpectArgs(1);
        auto intent = call.ObjectArg<SimulatedIntent>(0);
        if (!intent) call.Throw("java.lang.NullPointerException", "intent is null");
        // An intent needs an action, and if it names a package, that package must be installed. An
        // action without a package is accepted whatever it is; a package that is not installed
        // raises ActivityNotFoundException.
        const bool handled = !intent->Action().empty() &&
                             (intent->Package().empty() || runtime.IsPackageInstalled(intent->Package()));
        if (!handled)
            call.Throw("android.content.ActivityNotFoundException",
                       "No Activity found to handle " + intent->Describe());
        std::lock_guard lock(m_);
        // Keeps the text, not the intent, so later changes to the intent do not alter the record.
        // Refused intents have thrown by now and are not listed.
        started_.push_back(intent->Describe());
        return android::JavaValue();
    });
    // Runs the Runnable on the main thread at the next dispatch.
    DefineMethod("runOnUiThread", [](SimulatedCall& call) {
        call.ExpectArgs(1);
        android::JavaObject runnable = call.RetainArg(0);
        // Checked here and not in the callback, so a null Runnable raises its exception in the
        // caller rather than later on the main thread.
        if (runnable.IsNull()) call.Throw("java.lang.NullPointerException", "action is null");
        // The callback holds its own copy of the retained reference, which keeps the Runnable
        // reachable until it has run. The caller goes on without waiting for it.
        call.Later(Delivery::Soon(), [runnable] { runnable.Call<void>("run"); });
        return android::JavaValue();
    });
}

// Descriptions of the accepted intents, oldest first, copied under the lock.
std::vector<std::string> SimulatedActivity::StartedIntents() const {
    std::lock_guard lock(m_);
    return started_;
}

// List and record

SimulatedList::SimulatedList(std::vector<android::JavaValue> values)
    : SimulatedJavaObject("java.util.ArrayList"), values_(std::move(values)) {
    DefineMethods();
}

// Keeps the objects themselves and makes handles only in get, where there is a call to wrap them
// for.
SimulatedList::SimulatedList(std::vector<std::shared_ptr<SimulatedJavaObject>> objects)
    : SimulatedJavaObject("java.util.ArrayList"), objects_(std::move(objects)), ofObjects_(true) {
    DefineMethods();
}

void SimulatedList::DefineMethods() {
    const auto size = [this] { return ofObjects_ ? objects_.size() : values_.size(); };
    DefineMethod("size", [size](SimulatedCall&) { return android::JavaValue(static_cast<std::int32_t>(size())); });
    DefineMethod("isEmpty", [size](SimulatedCall&) { return android::JavaValue(size() == 0); });
    DefineMethod("get", [this, size](SimulatedCall& call) {
        call.ExpectArgs(1);
        const std::int32_t index = call.Arg<std::int32_t>(0);
        if (index < 0 || static_cast<std::size_t>(index) >= size())
            call.Throw("java.lang.IndexOutOfBoundsException",
                       "Index: " + std::to_string(index) + ", Size: " + std::to_string(size()));
        const auto i = static_cast<std::size_t>(index);
        return ofObjects_ ? call.Wrap(objects_[i]) : values_[i];
    });
}

// A read-only object whose Java fields come from a map, for simple result classes that need no
// type of their own.
SimulatedRecord::SimulatedRecord(std::string className, std::map<std::string, android::JavaValue> fields)
    : SimulatedJavaObject(std::move(className)), fields_(std::move(fields)) {
    // Each handler owns a copy of its value, so reading a field gives the same result for the life
    // of the record. The capture is written as value = value because a structured binding cannot
    // be captured by its plain name in C++17.
    for (const auto& [name, value] : fields_) DefineField(name, [value = value] { return value; });
}

// Fields follow in name order, so fields b and a read as the class name followed by "{a=...,
// b=...}".
std::string SimulatedRecord::Describe() const {
    std::string text = ClassName() + "{";
    bool first = true;
    for (const auto& [name, value] : fields_) {
        text += (first ? "" : ", ") + name + "=" + value.ToString();
        first = false;
    }
    return text + "}";
}

SimulatedPlayerClass::SimulatedPlayerClass(SimulatedAndroidRuntime& runtime)
    : SimulatedJavaClass(kPlayerClassName), activity_(std::make_shared<SimulatedActivity>(runtime)) {
    // The activity is created once with the class, and each read of the field wraps that same
    // activity, so its list of started intents is kept between reads. A field handler receives no
    // SimulatedCall, so the handle comes from the runtime.
    DefineStaticField("currentActivity", [this, &runtime] { return runtime.Wrap(activity_); });
}

void RegisterPlatformClasses(SimulatedAndroidRuntime& runtime) {
    RegisterSimulatedIoClasses(runtime);
    runtime.RegisterClass("java.util.Locale", [](SimulatedAndroidRuntime&) {
        auto cls = std::make_shared<SimulatedJavaClass>("java.util.Locale");
        cls->DefineStaticMethod("getDefault", [](SimulatedCall& call) {
            call.ExpectArgs(0);
            return call.Wrap(ParseLocale(call.Runtime().DefaultLocale()));
        });
        cls->DefineStaticMethod("forLanguageTag", [](SimulatedCall& call) {
            call.ExpectArgs(1);
            return call.Wrap(ParseLocale(call.Arg<std::string>(0)));
        });
        cls->DefineConstructor([](SimulatedCall& call) {
            if (call.ArgCount() < 1 || call.ArgCount() > 3) call.SignatureMismatch();
            return std::make_shared<SimulatedLocale>(call.Arg<std::string>(0),
                                                     call.ArgCount() >= 2 ? call.Arg<std::string>(1) : std::string());
        });
        return cls;
    });
    runtime.RegisterClass("android.os.Bundle", [](SimulatedAndroidRuntime&) {
        auto cls = std::make_shared<SimulatedJavaClass>("android.os.Bundle");
        cls->DefineConstructor([](SimulatedCall& call) {
            call.ExpectArgs(0);
            return std::make_shared<SimulatedBundle>();
        });
        return cls;
    });
    runtime.RegisterClass("android.content.Intent", [](SimulatedAndroidRuntime&) {
        auto cls = std::make_shared<SimulatedJavaClass>("android.content.Intent");
        cls->DefineConstructor([](SimulatedCall& call) {
            if (call.ArgCount() > 1) call.SignatureMismatch();
            return std::make_shared<SimulatedIntent>(call.ArgCount() == 1 ? call.Arg<std::string>(0) : std::string());
        });
        return cls;
    });
    runtime.RegisterClass("android.app.ActivityManager$MemoryInfo", [](SimulatedAndroidRuntime&) {
        auto cls = std::make_shared<SimulatedJavaClass>("android.app.ActivityManager$MemoryInfo");
        cls->DefineConstructor([](SimulatedCall& call) {
            call.ExpectArgs(0);
            return std::make_shared<SimulatedMemoryInfo>();
        });
        return cls;
    });
    runtime.RegisterClass("android.util.DisplayMetrics", [](SimulatedAndroidRuntime&) {
        auto cls = std::make_shared<SimulatedJavaClass>("android.util.DisplayMetrics");
        cls->DefineConstructor([](SimulatedCall& call) {
            call.ExpectArgs(0);
            return std::make_shared<SimulatedDisplayMetrics>();
        });
        return cls;
    });
    runtime.RegisterClass(kPlayerClassName,
                          [](SimulatedAndroidRuntime& rt) { return std::make_shared<SimulatedPlayerClass>(rt); });
}

}  // namespace velmora::platform::android_sim
