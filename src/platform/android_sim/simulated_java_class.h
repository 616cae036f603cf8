#pragma once
// The building blocks of simulated Java classes: SimulatedJavaClass (static
// methods, static fields, a constructor), SimulatedJavaObject (an instance
// with methods and fields) and SimulatedCall (one call as a method handler
// sees it). A simulated class behaves like the real one; a method it does not
// define raises "java.lang.NoSuchMethodError: <class>.<method>", a field it
// does not define "java.lang.NoSuchFieldError: <class>.<field>", and
// arguments of the wrong types "java.lang.NoSuchMethodError:
// <class>.<method>(<types>)", as a call with a wrong JNI signature would.
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <velmora/platform/android/java_object.h>

namespace velmora::platform::android_sim {

class SimulatedAndroidRuntime;
class SimulatedJavaObject;
class SimulatedCall;

using SimulatedMethod = std::function<android::JavaValue(SimulatedCall& call)>;
using SimulatedField = std::function<android::JavaValue()>;

// When and on which thread a simulated callback is delivered. Frames and
// seconds count on the engine's clocks, so stepping frames drives them.
struct Delivery {
    enum class Thread { Main, Background };
    int frames = 0;         // whole frames to wait first
    double seconds = 0;     // then this long
    bool gameTime = false;  // seconds on the scaled game clock instead of real time
    Thread thread = Thread::Main;

    // Main thread, at the next dispatch of the main-thread queue.
    static Delivery Soon() { return {}; }
    static Delivery AfterFrames(int n) {
        Delivery d;
        d.frames = n;
        return d;
    }
    static Delivery AfterSeconds(double s) {
        Delivery d;
        d.seconds = s;
        return d;
    }
    // The same wait, then the runtime's background thread.
    Delivery OnBackgroundThread() const {
        Delivery d = *this;
        d.thread = Thread::Background;
        return d;
    }
};

// The simulated object behind a handle, or nullptr for null. Raises a
// JavaException for a released handle and for one that is not simulated
// (a proxy, or an object of another runtime).
std::shared_ptr<SimulatedJavaObject> SimulatedObjectOf(const android::JavaObject& object);

// Valid only while the call runs: a callback delivered later keeps what it
// needs (RetainArg, copies of the values), never the SimulatedCall itself.
class SimulatedCall {
public:
    SimulatedCall(SimulatedAndroidRuntime& runtime, std::string className, std::string method,
                  const std::vector<android::JavaValue>& args, std::shared_ptr<SimulatedJavaObject> self,
                  SimulatedMethod original);

    SimulatedAndroidRuntime& Runtime() const { return runtime_; }
    const std::string& ClassName() const { return className_; }
    const std::string& Method() const { return method_; }
    const std::vector<android::JavaValue>& Args() const { return args_; }
    std::size_t ArgCount() const { return args_.size(); }
    // The instance called, nullptr for static calls and constructors.
    const std::shared_ptr<SimulatedJavaObject>& Self() const { return self_; }

    // Argument i as T; a missing argument or another type is a signature mismatch.
    template <class T>
    T Arg(std::size_t i) const {
        if (i >= args_.size()) SignatureMismatch();
        try {
            return args_[i].As<T>();
        } catch (const android::JavaException&) {
            SignatureMismatch();
        }
    }
    // Argument i as a simulated object of type T (nullptr for null).
    template <class T>
    std::shared_ptr<T> ObjectArg(std::size_t i) const {
        auto object = SimulatedObjectOf(Arg<android::JavaObject>(i));
        if (!object) return nullptr;
        auto typed = std::dynamic_pointer_cast<T>(object);
        if (!typed) SignatureMismatch();
        return typed;
    }
    // A reference of the Java side's own to argument i (a listener it keeps):
    // it stays valid when the caller releases its handle. Calls through it
    // are recorded in the call log ("proxy:<interface>" for proxies).
    android::JavaObject RetainArg(std::size_t i) const;
    // Requires exactly n arguments.
    void ExpectArgs(std::size_t n) const {
        if (args_.size() != n) SignatureMismatch();
    }

    // Inside a scripted method: what the simulated class itself does.
    android::JavaValue CallOriginal();
    // A handle for the caller to a simulated object.
    android::JavaValue Wrap(std::shared_ptr<SimulatedJavaObject> object) const;
    void Later(const Delivery& delivery, std::function<void()> callback) const;

    [[noreturn]] void Throw(const std::string& exceptionClass, const std::string& detail) const;
    [[noreturn]] void SignatureMismatch() const;

private:
    SimulatedAndroidRuntime& runtime_;
    std::string className_;
    std::string method_;
    const std::vector<android::JavaValue>& args_;
    std::shared_ptr<SimulatedJavaObject> self_;
    SimulatedMethod original_;
};

class SimulatedJavaObject : public std::enable_shared_from_this<SimulatedJavaObject> {
public:
    explicit SimulatedJavaObject(std::string className) : className_(std::move(className)) {}
    virtual ~SimulatedJavaObject() = default;
    SimulatedJavaObject(const SimulatedJavaObject&) = delete;
    SimulatedJavaObject& operator=(const SimulatedJavaObject&) = delete;

    const std::string& ClassName() const { return className_; }
    // How the object reads in the call log (default: its class name).
    virtual std::string Describe() const { return className_; }

    const SimulatedMethod* FindMethod(const std::string& name) const;
    const SimulatedField* FindField(const std::string& name) const;
    // The JNI signature a member was defined with (a field's type), or nullptr.
    const std::string* FindSignature(const std::string& name) const;

    // Definitions, made before the object is shared (usually in the constructor).
    void DefineMethod(std::string name, SimulatedMethod method) { methods_[std::move(name)] = std::move(method); }
    void DefineMethod(std::string name, std::string signature, SimulatedMethod method) {
        signatures_[name] = std::move(signature);
        DefineMethod(std::move(name), std::move(method));
    }
    void DefineField(std::string name, SimulatedField field) { fields_[std::move(name)] = std::move(field); }

private:
    std::string className_;
    std::map<std::string, SimulatedMethod> methods_;
    std::map<std::string, SimulatedField> fields_;
    std::map<std::string, std::string> signatures_;
};

class SimulatedJavaClass {
public:
    using Constructor = std::function<std::shared_ptr<SimulatedJavaObject>(SimulatedCall& call)>;

    explicit SimulatedJavaClass(std::string name) : name_(std::move(name)) {}
    virtual ~SimulatedJavaClass() = default;
    SimulatedJavaClass(const SimulatedJavaClass&) = delete;
    SimulatedJavaClass& operator=(const SimulatedJavaClass&) = delete;

    const std::string& Name() const { return name_; }

    void DefineStaticMethod(std::string name, SimulatedMethod method) { statics_[std::move(name)] = std::move(method); }
    void DefineStaticMethod(std::string name, std::string signature, SimulatedMethod method) {
        signatures_[name] = std::move(signature);
        DefineStaticMethod(std::move(name), std::move(method));
    }
    void DefineStaticField(std::string name, SimulatedField field) { fields_[std::move(name)] = std::move(field); }
    void DefineConstructor(Constructor constructor) { constructor_ = std::move(constructor); }

    const SimulatedMethod* FindStaticMethod(const std::string& name) const;
    const SimulatedField* FindStaticField(const std::string& name) const;
    const Constructor* FindConstructor() const { return constructor_ ? &constructor_ : nullptr; }
    const std::string* FindSignature(const std::string& name) const;

private:
    std::map<std::string, std::string> signatures_;
    std::string name_;
    std::map<std::string, SimulatedMethod> statics_;
    std::map<std::string, SimulatedField> fields_;
    Constructor constructor_;
};

}  // namespace velmora::platform::android_sim
