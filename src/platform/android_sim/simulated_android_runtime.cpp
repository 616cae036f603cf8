/*
 * Carries out Java-style calls on simulated classes and objects, and keeps a log of them for
 * tests. Class and object handles look up the member, then Invoke checks the signature, logs the
 * call, runs a script or the built-in member, and checks the result. Handles, the runtime and its
 * queued work meet in one SimulationCore, which can outlive the runtime. Callbacks go through
 * Deliver, which picks the thread and the delay and drops them once the runtime is being
 * destroyed.
 */
#include <velmora/platform/android_sim/simulated_android_runtime.h>

#include <atomic>
#include <cctype>
#include <map>
#include <mutex>
#include <utility>

#include <velmora/platform/android/java_proxy.h>
#include <velmora/platform/android_sim/simulated_class_catalogue.h>
#include <velmora/platform/android_sim/simulated_platform_classes.h>
#include <velmora/platform/engine/console.h>
#include <velmora/platform/engine/engine.h>
#include <velmora/support/main_thread.h>
#include <velmora/support/serial_worker.h>
#include <velmora/support/task.h>
#include <velmora/support/utf.h>

namespace velmora::platform::android_sim {

using android::DescribeArguments;
using android::IsReferenceDescriptor;
using android::JavaArg;
using android::JavaByteArray;
using android::JavaException;
using android::JavaObject;
using android::JavaValue;
using android::kAnyObject;
using android::kAnyResult;
using android::SignatureFits;
using android::SignatureText;
namespace descriptor = android::descriptor;

namespace detail {

// Handles own the core jointly with the runtime, so a handle kept too long still has valid memory
// and fails with a Java exception. The mutex guards the maps, the log and the settings that change
// after construction. It is not recursive, so no script, member or factory may run while it is
// held.
struct SimulationCore {
    mutable std::mutex m;
    SimulatedAndroidRuntime* runtime = nullptr;
    engine::Engine* engine = nullptr;
    std::map<std::string, std::shared_ptr<SimulatedJavaClass>> classes;
    std::map<std::pair<std::string, std::string>, SimulatedMethod> scripts;
    std::vector<JavaCall> log;
    std::string locale;
    std::int64_t totalMemory = 4LL * 1024 * 1024 * 1024;
    std::set<std::string> packages;
    std::atomic<std::size_t> openHandles{0};
    std::atomic<bool> alive{true};
    // Background deliveries, in the order they were handed over.
    SerialWorker worker{"SimAndroidBg"};
    // backgroundBetweenFrames: deliveries held until WaitForBackgroundThread (under m).
    bool backgroundBetweenFrames = false;
    std::vector<std::function<void()>> heldBackground;

    // The destructor clears the pointer, and from then on a call through a surviving handle ends
    // here.
    SimulatedAndroidRuntime& Runtime() const {
        std::lock_guard lock(m);
        if (!runtime)
            throw android::JavaException("java.lang.IllegalStateException", "the simulated Android runtime is gone");
        return *runtime;
    }
    void Append(JavaCall call) {
        std::lock_guard lock(m);
        log.push_back(std::move(call));
    }
    // Shared ownership keeps the class alive for a call in progress even if the name is registered
    // again meanwhile.
    std::shared_ptr<SimulatedJavaClass> Class(const std::string& name) const {
        std::lock_guard lock(m);
        auto it = classes.find(name);
        return it == classes.end() ? nullptr : it->second;
    }
    // Hands out a copy, so the script runs without the lock and may itself call the runtime or
    // replace scripts. An empty function means there is none.
    SimulatedMethod Script(const std::string& cls, const std::string& method) const {
        std::lock_guard lock(m);
        auto it = scripts.find({cls, method});
        return it == scripts.end() ? SimulatedMethod() : it->second;
    }
    bool Knows(const std::string& cls) const {
        std::lock_guard lock(m);
        if (classes.count(cls)) return true;
        // The empty method name sorts before all others, so this finds the first script of the
        // class, if it has one. With scripts for "A" and "C" only, asking for "B" lands on the one
        // for "C", and the name comparison answers false.
        auto it = scripts.lower_bound({cls, std::string()});
        return it != scripts.end() && it->first.first == cls;
    }
};

}  // namespace detail

namespace {

using detail::SimulationCore;

// Whether a result is of the type the call's descriptor asks for.
bool ResultFits(const JavaValue& value, std::string_view d) {
    // The order matters: void accepts nothing but null, and only after that may null stand for any
    // reference type. A null for an int or a boolean does not fit.
    if (d == kAnyResult) return true;
    if (d == descriptor::kVoid) return value.IsNull();
    if (value.IsNull()) return IsReferenceDescriptor(d);
    if (d == descriptor::kBoolean) return value.Is<bool>();
    if (d == descriptor::kInt) return value.Is<std::int32_t>();
    if (d == descriptor::kLong) return value.Is<std::int64_t>();
    if (d == descriptor::kFloat) return value.Is<float>();
    if (d == descriptor::kDouble) return value.Is<double>();
    if (d == descriptor::kString) return value.Is<std::string>();
    if (d == descriptor::kStringArray) return value.Is<std::vector<std::string>>();
    if (d == descriptor::kByteArray) return value.Is<JavaByteArray>();
    // What remains are object types. Any object handle fits; its class is not compared with the
    // descriptor.
    return value.Is<JavaObject>();
}

// A value as it crosses to or from Java: text is UTF-16 there, so
// ill-formed UTF-8 arrives as U+FFFD (as through JNI's NewString).
JavaValue Crossing(JavaValue value) {
    if (auto* text = std::get_if<std::string>(&value.Variant()); text && !utf::IsValidUtf8(*text))
        return JavaValue(utf::SanitizeUtf8(*text).text);
    if (auto* texts = std::get_if<std::vector<std::string>>(&value.Variant())) {
        bool valid = true;
        for (const auto& t : *texts) valid = valid && utf::IsValidUtf8(t);
        // One ill-formed element is enough to rebuild the whole array; a valid array is passed on
        // unchanged.
        if (!valid) {
            std::vector<std::string> out;
            for (const auto& t : *texts) out.push_back(utf::SanitizeUtf8(t).text);
            return JavaValue(std::move(out));
        }
    }
    return value;
}

// The arguments as the Java side receives them (a named parameter class stays).
std::vector<JavaValue> Crossing(android::JavaArgs args) {
    std::vector<JavaValue> out;
    out.reserve(args.size());
    for (const auto& arg : args) {
        JavaValue crossed = Crossing(arg);
        // Repaired text is a new value, so the parameter type declared by the caller is put back
        // on it; otherwise the signature built later could differ from the one asked for.
        if (!arg.DeclaredDescriptor().empty() && !(crossed == arg))
            crossed = JavaArg::Typed(arg.DeclaredDescriptor(), std::move(crossed));
        out.push_back(std::move(crossed));
    }
    return out;
}

// One call as the simulation receives it.
struct CallSite {
    const std::string& cls;
    const std::string& method;  // "get:<field>" for field reads
    std::string_view result;    // the result's (field's) descriptor
    const std::vector<JavaValue>& args;
    const std::string* declared;  // the member's declared signature, if any
    bool field = false;
};

// Records the call, checks its signature, then runs the script for (cls,
// method) when there is one, otherwise the simulated member, and checks the
// result against the signature. Every failure leaves as a JavaException.
JavaValue Invoke(const std::shared_ptr<SimulationCore>& core, const CallSite& site,
                 std::shared_ptr<SimulatedJavaObject> self, SimulatedMethod builtin, const char* missingError,
                 const std::string& recordedArgs) {
    SimulatedAndroidRuntime& runtime = core->Runtime();
    // A constructor's result is the new object; its signature returns void.
    const bool constructor = site.method == "<init>";
    const std::string signature = site.field ? std::string(site.result)
                                             : SignatureText(constructor ? descriptor::kVoid : site.result, site.args);
    // Drops the "get:" prefix, so "get:level" gives "level" in error messages, while the log and
    // the scripts keep the prefixed name.
    const std::string member = site.field ? site.method.substr(4) : site.method;
    const char* mismatchError = site.field ? "java.lang.NoSuchFieldError" : "java.lang.NoSuchMethodError";
    const std::string mismatch = site.cls + "." + member + (site.field ? " " : "") + signature;
    // A member that is missing or declared with another signature is refused
    // before the call, as JNI's lookup refuses it: the call is not recorded.
    if (site.declared) {
        // A field's type must match exactly, unless the caller left it open: kAnyResult takes any
        // field and kAnyObject any field of a reference type.
        const bool fits = site.field ? (*site.declared == site.result || site.result == kAnyResult ||
                                        (site.result == kAnyObject && IsReferenceDescriptor(*site.declared)))
                                     : SignatureFits(signature, *site.declared);
        if (!fits) throw JavaException(mismatchError, mismatch);
    }
    // A script alone is enough for a member to exist, so tests can answer methods that no
    // simulated class defines.
    if (!builtin && !core->Script(site.cls, site.method)) throw JavaException(missingError, mismatch);
    // Logged before running, so a call that then throws is still in the log.
    core->Append({site.cls, site.method, recordedArgs, signature});
    JavaValue result;
    try {
        if (SimulatedMethod script = core->Script(site.cls, site.method)) {
            // The built-in member travels along as the original, which lets the script run it
            // through CallOriginal.
            SimulatedCall call(runtime, site.cls, site.method, site.args, std::move(self), std::move(builtin));
            result = script(call);
        } else {
            SimulatedCall call(runtime, site.cls, site.method, site.args, std::move(self), nullptr);
            result = builtin(call);
        }
    } catch (const JavaException& e) {
        throw e.WithCallSite(site.cls, member);
    } catch (const std::exception& e) {
        throw JavaException("java.lang.RuntimeException", e.what(), site.cls, member);
    }
    // A member of another result type would not have been found by JNI.
    if (!constructor && !ResultFits(result, site.result)) throw JavaException(mismatchError, mismatch);
    return Crossing(std::move(result));
}

// A handle to one simulated object. Counted handles show up in OpenHandleCount, which lets tests
// find handles that were not released; references kept by the Java side are uncounted. Several
// handles may share one object, each with its own released flag.
class SimulatedObjectRef final : public android::JavaObjectRef {
public:
    // className_ is read from object_, not from the moved parameter, so object_ has to stay
    // declared before className_. The object must not be null.
    SimulatedObjectRef(std::shared_ptr<SimulationCore> core, std::shared_ptr<SimulatedJavaObject> object, bool counted)
        : core_(std::move(core)), object_(std::move(object)), className_(object_->ClassName()), counted_(counted) {
        if (counted_) core_->openHandles.fetch_add(1);
    }
    ~SimulatedObjectRef() override { Release(); }

    std::string ClassName() const override { return className_; }
    JavaValue Call(std::string_view name, std::string_view result, android::JavaArgs given) override {
        const std::string method(name);
        const std::vector<JavaValue> args = Crossing(given);
        // Throws for a released handle before Invoke is reached, so such a call is not logged. The
        // local pointer also keeps the object, and the method found in it, alive until the call
        // ends.
        auto object = Target(method);
        const SimulatedMethod* m = object->FindMethod(method);
        return Invoke(core_, {className_, method, result, args, object->FindSignature(method)}, object,
                      m ? *m : SimulatedMethod(), "java.lang.NoSuchMethodError", DescribeArguments(args));
    }
    JavaValue Get(std::string_view name, std::string_view type) override {
        const std::string field(name);
        auto object = Target(field);
        const SimulatedField* f = object->FindField(field);
        SimulatedMethod getter;
        // Wraps the field as a method so that reads take the same path as calls and can be
        // scripted under "get:<field>". The captured pointer stays valid because the object is
        // held for the whole call.
        if (f) getter = [f](SimulatedCall&) { return (*f)(); };
        static const std::vector<JavaValue> none;
        return Invoke(core_, {className_, "get:" + field, type, none, object->FindSignature(field), true}, object,
                      getter, "java.lang.NoSuchFieldError", "");
    }
    void Release() override {
        bool expected = false;
        // The exchange lets one caller through, so an explicit Release followed by the destructor,
        // or two threads at once, lowers the count a single time.
        if (released_.compare_exchange_strong(expected, true) && counted_) core_->openHandles.fetch_sub(1);
    }
    bool IsReleased() const override { return released_.load(); }
    std::shared_ptr<android::JavaObjectRef> NewReference() const override {
        // The new reference starts unreleased and does not depend on this handle, so releasing one
        // leaves the other usable.
        return std::make_shared<SimulatedObjectRef>(core_, object_, false);
    }
    std::string Describe() const override { return object_->Describe(); }

    std::shared_ptr<SimulatedJavaObject> Object() const { return object_; }

private:
    std::shared_ptr<SimulatedJavaObject> Target(const std::string& member) const {
        if (released_.load())
            throw android::JavaException("java.lang.NullPointerException",
                                         className_ + "." + member + " used through a released handle");
        return object_;
    }
    std::shared_ptr<SimulationCore> core_;
    std::shared_ptr<SimulatedJavaObject> object_;
    std::string className_;
    bool counted_;
    std::atomic<bool> released_{false};
};

// The Java side's own reference to a proxy: calls through it are recorded.
class RecordedProxyRef final : public android::JavaObjectRef {
public:
    RecordedProxyRef(std::shared_ptr<SimulationCore> core, std::shared_ptr<android::JavaObjectRef> inner)
        : core_(std::move(core)), inner_(std::move(inner)) {}
    std::string ClassName() const override { return inner_->ClassName(); }
    JavaValue Call(std::string_view method, std::string_view result, android::JavaArgs args) override {
        // The "proxy:" prefix keeps calls from Java into C++ apart from calls into the class of
        // the same name. The entry is written before the call, so a proxy that throws is logged
        // too. Field reads are passed on without an entry.
        core_->Append({"proxy:" + inner_->ClassName(), std::string(method), DescribeArguments(args),
                       SignatureText(result, args)});
        return inner_->Call(method, result, args);
    }
    JavaValue Get(std::string_view field, std::string_view type) override { return inner_->Get(field, type); }
    void Release() override { inner_->Release(); }
    bool IsReleased() const override { return inner_->IsReleased(); }
    std::shared_ptr<android::JavaObjectRef> NewReference() const override {
        auto inner = inner_->NewReference();
        if (!inner) return nullptr;
        // The copy is wrapped again; a bare inner reference would lose the recording.
        return std::make_shared<RecordedProxyRef>(core_, std::move(inner));
    }
    std::string Describe() const override { return inner_->Describe(); }
    std::shared_ptr<android::JavaProxy> Proxy() const override { return inner_->Proxy(); }

private:
    std::shared_ptr<SimulationCore> core_;
    std::shared_ptr<android::JavaObjectRef> inner_;
};

// Keeps the class name, not the class, and looks it up on each call, so registering the class
// again takes effect for handles already given out. A class known through scripts alone has no
// class object; the lookups then give null and the scripts do the answering.
class SimulatedClassRef final : public android::JavaClassRef {
public:
    SimulatedClassRef(std::shared_ptr<SimulationCore> core, std::string name)
        : core_(std::move(core)), name_(std::move(name)) {
        core_->openHandles.fetch_add(1);
    }
    ~SimulatedClassRef() override { Release(); }

    const std::string& ClassName() const override { return name_; }
    JavaValue CallStatic(std::string_view name, std::string_view result, android::JavaArgs given) override {
        const std::string method(name);
        const std::vector<JavaValue> args = Crossing(given);
        auto cls = core_->Class(name_);
        const SimulatedMethod* m = cls ? cls->FindStaticMethod(method) : nullptr;
        // There is no object behind a static call, so the script or member gets a null self.
        return Invoke(core_, {name_, method, result, args, cls ? cls->FindSignature(method) : nullptr}, nullptr,
                      m ? *m : SimulatedMethod(), "java.lang.NoSuchMethodError", DescribeArguments(args));
    }
    JavaValue GetStatic(std::string_view name, std::string_view type) override {
        const std::string field(name);
        auto cls = core_->Class(name_);
        const SimulatedField* f = cls ? cls->FindStaticField(field) : nullptr;
        SimulatedMethod getter;
        if (f) getter = [f](SimulatedCall&) { return (*f)(); };
        static const std::vector<JavaValue> none;
        return Invoke(core_, {name_, "get:" + field, type, none, cls ? cls->FindSignature(field) : nullptr, true},
                      nullptr, getter, "java.lang.NoSuchFieldError", "");
    }
    JavaObject New(android::JavaArgs given) override {
        const std::vector<JavaValue> args = Crossing(given);
        auto cls = core_->Class(name_);
        const SimulatedJavaClass::Constructor* ctor = cls ? cls->FindConstructor() : nullptr;
        SimulatedMethod make;
        // The constructor's object is wrapped in a counted handle, which becomes the caller's
        // handle.
        if (ctor) make = [ctor](SimulatedCall& call) { return call.Wrap((*ctor)(call)); };
        static const std::string init = "<init>";
        // The result type is left open here, since "<init>" is declared as returning void but
        // yields the object.
        JavaValue made = Invoke(core_, {name_, init, kAnyResult, args, cls ? cls->FindSignature(init) : nullptr},
                                nullptr, make, "java.lang.NoSuchMethodError", DescribeArguments(args));
        // Reached when a script for "<init>" returns something other than an object, or when the
        // constructor returned null.
        if (!made.Is<JavaObject>())
            throw JavaException("java.lang.RuntimeException", "constructor made no object", name_, "<init>");
        return made.As<JavaObject>();
    }
    void Release() override {
        bool expected = false;
        if (released_.compare_exchange_strong(expected, true)) core_->openHandles.fetch_sub(1);
    }
    bool IsReleased() const override { return released_.load(); }

private:
    std::shared_ptr<SimulationCore> core_;
    std::string name_;
    std::atomic<bool> released_{false};
};

// Waits on the engine, frames first and seconds after them. With 2 frames asked for at frame 10,
// the target is 12; the seconds are then counted from that point. The parameters are taken by
// value because the coroutine goes on after its caller has returned.
Task<> WaitThenRun(engine::Engine* engine, Delivery delivery, std::function<void()> run) {
    try {
        const std::int64_t target = engine->Time().frameCount + delivery.frames;
        while (engine->Time().frameCount < target) co_await engine->DelayRealtime(0);
        if (delivery.seconds > 0) {
            if (delivery.gameTime)
                co_await engine->Delay(delivery.seconds);
            else
                co_await engine->DelayRealtime(delivery.seconds);
        }
    } catch (...) {
        co_return;  // the engine went away: the delivery is cancelled
    }
    // Outside the try block, so a failure of the work itself is not mistaken for a cancelled wait.
    run();
}

// Brings both spellings to one form: "EN-us" and "en_US" both give "en_US", and "FR" gives "fr"
// with no separator.
std::string NormalizeLocale(const std::string& tag) {
    std::string language, country;
    const auto sep = tag.find_first_of("_-");
    language = tag.substr(0, sep);
    if (sep != std::string::npos) country = tag.substr(sep + 1);
    // The cast to unsigned char is required: tolower is undefined for the negative values a plain
    // char can hold.
    for (auto& c : language) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (auto& c : country) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return country.empty() ? language : language + "_" + country;
}

}  // namespace

// Prints an entry as a braced initialiser of three strings, so a failed comparison can be read
// next to the expected entries. The signature is left out.
std::ostream& operator<<(std::ostream& out, const JavaCall& call) {
    return out << "{\"" << call.className << "\", \"" << call.method << "\", \"" << call.args << "\"}";
}

// SimulatedCall, SimulatedJavaObject, SimulatedJavaClass

std::shared_ptr<SimulatedJavaObject> SimulatedObjectOf(const android::JavaObject& object) {
    if (object.IsNull()) return nullptr;
    if (object.IsReleased())
        throw android::JavaException("java.lang.NullPointerException",
                                     object.ClassName() + " used through a released handle");
    // Handles of another kind, such as one to a proxy, have no simulated object behind them and
    // end in the ClassCastException.
    auto* ref = dynamic_cast<SimulatedObjectRef*>(object.Ref().get());
    if (!ref)
        throw android::JavaException("java.lang.ClassCastException", object.ClassName() + " is not a simulated object");
    return ref->Object();
}

SimulatedCall::SimulatedCall(SimulatedAndroidRuntime& runtime, std::string className, std::string method,
                             const std::vector<android::JavaValue>& args, std::shared_ptr<SimulatedJavaObject> self,
                             SimulatedMethod original)
    : runtime_(runtime),
      className_(std::move(className)),
      method_(std::move(method)),
      args_(args),
      self_(std::move(self)),
      original_(std::move(original)) {}

// Gives the Java side a reference of its own, so a listener stays usable after the caller releases
// the handle it passed. Proxies get the recording wrapper, so later callbacks show up in the log.
android::JavaObject SimulatedCall::RetainArg(std::size_t i) const {
    android::JavaObject handle = Arg<android::JavaObject>(i);
    android::JavaObject own = handle.NewReference();
    if (own.IsNull()) return own;
    if (own.Proxy()) return android::JavaObject(std::make_shared<RecordedProxyRef>(runtime_.core_, own.Ref()));
    return own;
}

android::JavaValue SimulatedCall::CallOriginal() {
    if (!original_) throw android::JavaException("java.lang.NoSuchMethodError", className_ + "." + method_);
    // The inner call carries no original, so a built-in member cannot call itself through
    // CallOriginal. It goes around Invoke, so the log keeps one entry for the whole call.
    SimulatedCall inner(runtime_, className_, method_, args_, self_, nullptr);
    return original_(inner);
}

android::JavaValue SimulatedCall::Wrap(std::shared_ptr<SimulatedJavaObject> object) const {
    return runtime_.Wrap(std::move(object));
}

void SimulatedCall::Later(const Delivery& delivery, std::function<void()> callback) const {
    runtime_.Deliver(delivery, std::move(callback));
}

void SimulatedCall::Throw(const std::string& exceptionClass, const std::string& detail) const {
    throw android::JavaException(exceptionClass, detail, className_, method_);
}

// Reports the types of the arguments actually received, as in "Cls.method(A, B)", in the form of a
// Java lookup failure.
void SimulatedCall::SignatureMismatch() const {
    std::string types;
    for (std::size_t i = 0; i < args_.size(); ++i) types += (i ? ", " : "") + args_[i].TypeName();
    throw android::JavaException("java.lang.NoSuchMethodError", className_ + "." + method_ + "(" + types + ")");
}

// This and the lookups below return a pointer into the map, or null when the name is missing. It
// is valid while the owner lives and the entry stays, which is why callers hold the owner during a
// call.
const SimulatedMethod* SimulatedJavaObject::FindMethod(const std::string& name) const {
    auto it = methods_.find(name);
    return it == methods_.end() ? nullptr : &it->second;
}
const SimulatedField* SimulatedJavaObject::FindField(const std::string& name) const {
    auto it = fields_.find(name);
    return it == fields_.end() ? nullptr : &it->second;
}
const std::string* SimulatedJavaObject::FindSignature(const std::string& name) const {
    auto it = signatures_.find(name);
    return it == signatures_.end() ? nullptr : &it->second;
}
const std::string* SimulatedJavaClass::FindSignature(const std::string& name) const {
    auto it = signatures_.find(name);
    return it == signatures_.end() ? nullptr : &it->second;
}
const SimulatedMethod* SimulatedJavaClass::FindStaticMethod(const std::string& name) const {
    auto it = statics_.find(name);
    return it == statics_.end() ? nullptr : &it->second;
}
const SimulatedField* SimulatedJavaClass::FindStaticField(const std::string& name) const {
    auto it = fields_.find(name);
    return it == fields_.end() ? nullptr : &it->second;
}

// SimulatedAndroidRuntime

SimulatedAndroidRuntime::SimulatedAndroidRuntime() : SimulatedAndroidRuntime(Options{}) {}

// The core is filled in before classes are registered, because the registration functions receive
// this runtime and may already log, which needs the engine.
SimulatedAndroidRuntime::SimulatedAndroidRuntime(Options options) : core_(std::make_shared<SimulationCore>()) {
    core_->runtime = this;
    core_->engine = options.engine;
    core_->locale = NormalizeLocale(options.defaultLocale);
    core_->backgroundBetweenFrames = options.backgroundBetweenFrames;
    if (options.platformClasses) RegisterPlatformClasses(*this);
    if (options.catalogue) InstallSimulatedClasses(*this);
}

SimulatedAndroidRuntime::~SimulatedAndroidRuntime() {
    // Cleared first, so callbacks still queued on a worker or in an engine wait do nothing when
    // their turn comes. The worker is stopped while the runtime pointer and the classes are still
    // in place.
    core_->alive.store(false);
    core_->worker.Stop();
    // Simulated objects may keep references (listeners) that hold the core:
    // drop the classes and scripts to break those cycles.
    std::map<std::string, std::shared_ptr<SimulatedJavaClass>> classes;
    std::map<std::pair<std::string, std::string>, SimulatedMethod> scripts;
    {
        // The maps are swapped into locals that outlive this scope, so the objects are destroyed
        // after unlocking; their destructors may run code that needs the same mutex.
        std::lock_guard lock(core_->m);
        core_->runtime = nullptr;
        classes.swap(core_->classes);
        scripts.swap(core_->scripts);
    }
}

std::shared_ptr<android::JavaClassRef> SimulatedAndroidRuntime::FindClass(const std::string& className) {
    // A class with nothing but a script is found as well.
    if (!core_->Knows(className)) throw android::JavaException("java.lang.ClassNotFoundException", className);
    return std::make_shared<SimulatedClassRef>(core_, className);
}

void SimulatedAndroidRuntime::SendMessageToScript(const std::string& objectName, const std::string& method,
                                                  const std::string& text) {
    // Recorded before the engine is looked up, so the message is in the log even when there is no
    // one to deliver it to.
    Record("script:" + objectName, method, text);
    engine::Engine* engine = GetEngine();
    if (!engine) {
        Log("SimulatedAndroidRuntime :: no engine to deliver " + method + " to '" + objectName + "'", true);
        return;
    }
    engine->SendMessage(objectName, method, text);
}

void SimulatedAndroidRuntime::RegisterClass(const std::string& className, const ClassFactory& factory) {
    if (!factory) throw ArgumentNullException("factory");
    // Runs without the lock, since a factory may use the runtime, for example to log or to
    // register another class.
    auto cls = factory(*this);
    if (!cls) throw ArgumentException("The factory of " + className + " made no class.", std::string("factory"));
    bool replaced;
    {
        std::lock_guard lock(core_->m);
        replaced = core_->classes.count(className) > 0;
        core_->classes[className] = std::move(cls);
    }
    Log("SimulatedAndroidRuntime :: " + className + (replaced ? " is simulated (replaced)" : " is simulated"));
}

SimulatedJavaClass& SimulatedAndroidRuntime::DefineClass(const std::string& className) {
    RegisterClass(className,
                  [className](SimulatedAndroidRuntime&) { return std::make_shared<SimulatedJavaClass>(className); });
    // The map keeps the class alive, so the reference should not be used after the name is
    // registered again or the runtime is destroyed, unless the caller also shares ownership.
    return *core_->Class(className);
}

bool SimulatedAndroidRuntime::HasClass(const std::string& className) const { return core_->Knows(className); }

// Null for a class that exists through scripts alone, even though HasClass answers true for it.
std::shared_ptr<SimulatedJavaClass> SimulatedAndroidRuntime::FindSimulatedClass(const std::string& className) const {
    return core_->Class(className);
}

void SimulatedAndroidRuntime::Script(const std::string& className, const std::string& method, SimulatedMethod handler) {
    if (!handler) throw ArgumentNullException("handler");
    std::lock_guard lock(core_->m);
    // One script per class and method: a later one replaces the earlier. Field reads use the name
    // "get:<field>" and constructors "<init>". A script goes ahead of the built-in member.
    core_->scripts[{className, method}] = std::move(handler);
}

void SimulatedAndroidRuntime::ClearScript(const std::string& className, const std::string& method) {
    std::lock_guard lock(core_->m);
    core_->scripts.erase({className, method});
}

SimulatedMethod SimulatedAndroidRuntime::Answer(android::JavaValue value) {
    return [value](SimulatedCall&) { return value; };
}

SimulatedMethod SimulatedAndroidRuntime::Fail(std::string exceptionClass, std::string detail) {
    // The return type is spelled out because the body only throws; without it the lambda would
    // return void and not convert to a SimulatedMethod.
    return [exceptionClass, detail](SimulatedCall& call) -> android::JavaValue { call.Throw(exceptionClass, detail); };
}

// Wraps the callback twice: the guarded layer drops it after shutdown and logs its exceptions, and
// the background layer hands it to the worker. Work without a delay is passed on at once; delayed
// work waits on the main thread first, then runs there or moves to the worker.
void SimulatedAndroidRuntime::Deliver(const Delivery& delivery, std::function<void()> callback) {
    if (!callback) return;
    // A weak pointer, so work waiting in a queue does not keep the core alive.
    std::weak_ptr<SimulationCore> weak = core_;
    auto guarded = [weak, callback = std::move(callback)] {
        auto core = weak.lock();
        if (!core || !core->alive.load()) return;
        try {
            callback();
        } catch (...) {
            const std::string text = "SimulatedAndroidRuntime :: a delivered callback failed: " +
                                     DescribeException(std::current_exception());
            if (auto* runtime = core->runtime)
                runtime->Log(text, true);
            else
                engine::debug::LogError(text);
        }
    };
    std::function<void()> run = guarded;
    if (delivery.thread == Delivery::Thread::Background)
        run = [weak, guarded] {
            auto core = weak.lock();
            if (!core) return;
            {
                std::lock_guard lock(core->m);
                // Decided when the delivery falls due, not when it was requested. Held work stays
                // in the list until WaitForBackgroundThread releases it.
                if (core->backgroundBetweenFrames) {
                    core->heldBackground.push_back(guarded);
                    return;
                }
            }
            core->worker.Post(guarded);
        };

    if (delivery.frames <= 0 && delivery.seconds <= 0) {
        // Calling run directly is enough here: it only queues the work, so the callback does not
        // run on the calling thread.
        if (delivery.thread == Delivery::Thread::Background)
            run();
        else
            main_thread::Queue().Post(std::move(run));
        return;
    }
    engine::Engine* engine = GetEngine();
    // Even a background delivery needs the engine once it has a delay, since frames and seconds
    // are counted by the engine's clock.
    if (!engine) throw InvalidOperationException("A delayed delivery needs an engine.");
    main_thread::RunOrPost([weak, engine, delivery, run = std::move(run)] {
        auto core = weak.lock();
        if (!core || !core->alive.load()) return;
        // The engine pointer was captured earlier. Without an engine fixed in the options it came
        // from Instance(), so a different instance now means the captured one must not be used.
        if (!core->engine && engine::Engine::Instance() != engine) return;  // that engine is gone
        (void)WaitThenRun(engine, delivery, run);
    });
}

// Returns once the worker is idle and nothing is held. If held work A delivers B, the first round
// runs A, B lands in the held list, and the second round runs B.
void SimulatedAndroidRuntime::WaitForBackgroundThread() {
    for (;;) {
        std::vector<std::function<void()>> held;
        {
            std::lock_guard lock(core_->m);
            // Taken out under the lock but posted after it, because running work may call Deliver,
            // which locks the same mutex.
            held.swap(core_->heldBackground);
        }
        for (auto& work : held) core_->worker.Post(std::move(work));
        core_->worker.WaitIdle();
        std::lock_guard lock(core_->m);
        if (core_->heldBackground.empty()) return;  // work the held work handed over runs too
    }
}

android::JavaValue SimulatedAndroidRuntime::Wrap(std::shared_ptr<SimulatedJavaObject> object) {
    // A null object becomes Java's null instead of a handle to nothing. Otherwise each call makes
    // a new counted handle, even for the same object.
    if (!object) return android::JavaValue();
    return android::JavaValue(
        android::JavaObject(std::make_shared<SimulatedObjectRef>(core_, std::move(object), true)));
}

void SimulatedAndroidRuntime::SetDefaultLocale(const std::string& tag) {
    std::lock_guard lock(core_->m);
    core_->locale = NormalizeLocale(tag);
}

std::string SimulatedAndroidRuntime::DefaultLocale() const {
    std::lock_guard lock(core_->m);
    return core_->locale;
}

void SimulatedAndroidRuntime::SetTotalMemoryBytes(std::int64_t bytes) {
    std::lock_guard lock(core_->m);
    core_->totalMemory = bytes;
}

std::int64_t SimulatedAndroidRuntime::TotalMemoryBytes() const {
    std::lock_guard lock(core_->m);
    return core_->totalMemory;
}

void SimulatedAndroidRuntime::InstallPackage(const std::string& packageName) {
    std::lock_guard lock(core_->m);
    core_->packages.insert(packageName);
}

void SimulatedAndroidRuntime::UninstallPackage(const std::string& packageName) {
    std::lock_guard lock(core_->m);
    core_->packages.erase(packageName);
}

// The application's own package counts as installed whatever the set holds, so uninstalling it
// does not change the answer. Without an engine the default identifier of AppInfo is used.
bool SimulatedAndroidRuntime::IsPackageInstalled(const std::string& packageName) const {
    engine::Engine* engine = GetEngine();
    const std::string own = engine ? engine->App().identifier : engine::AppInfo{}.identifier;
    if (packageName == own) return true;
    std::lock_guard lock(core_->m);
    return core_->packages.count(packageName) > 0;
}

std::shared_ptr<SimulatedJavaObject> SimulatedAndroidRuntime::CurrentActivity() const {
    // The cast gives null when the player class is not registered or was replaced by a class of
    // another type; there is no activity then.
    auto player = std::dynamic_pointer_cast<SimulatedPlayerClass>(core_->Class(kPlayerClassName));
    return player ? player->Activity() : nullptr;
}

// The engine from the options wins. Otherwise the current instance is asked for each time, so the
// result can change between calls and can be null.
engine::Engine* SimulatedAndroidRuntime::GetEngine() const {
    return core_->engine ? core_->engine : engine::Engine::Instance();
}

std::vector<JavaCall> SimulatedAndroidRuntime::CallLog() const {
    std::lock_guard lock(core_->m);
    return core_->log;
}

// The name must match exactly. Calls into proxies are filed under "proxy:<class>" and messages to
// scripts under "script:<object>", so asking for the plain class name leaves them out.
std::vector<JavaCall> SimulatedAndroidRuntime::CallLog(std::string_view className) const {
    std::lock_guard lock(core_->m);
    std::vector<JavaCall> calls;
    for (const auto& call : core_->log)
        if (call.className == className) calls.push_back(call);
    return calls;
}

void SimulatedAndroidRuntime::ClearCallLog() {
    std::lock_guard lock(core_->m);
    core_->log.clear();
}

// Adds an entry directly, without the signature check or any call, for events that do not pass
// through Invoke.
void SimulatedAndroidRuntime::Record(std::string className, std::string method, std::string args,
                                     std::string signature) {
    core_->Append({std::move(className), std::move(method), std::move(args), std::move(signature)});
}

// Counts class handles and counted object handles not yet released. References made by
// NewReference are not included.
std::size_t SimulatedAndroidRuntime::OpenHandleCount() const { return core_->openHandles.load(); }

// Writes to the console, not to the call log, so messages never disturb the entries a test
// compares. Without an engine the message goes to the debug output.
void SimulatedAndroidRuntime::Log(const std::string& message, bool error) const {
    const auto type = error ? engine::LogType::Error : engine::LogType::Log;
    if (engine::Engine* engine = GetEngine())
        engine->GetConsole().Write(type, message);
    else
        engine::debug::Write(type, message);
}

}  // namespace velmora::platform::android_sim
