/*
 * Runs Java calls for the engine over JNI and takes calls from Java back into C++. A call attaches
 * the thread, finds the member through per-thread and per-class caches, converts the arguments to
 * jvalues, and turns the result into a C++ value or the pending Java exception into a
 * JavaException. Java gets in through two registered native functions, one for proxy methods and
 * one for messages. One virtual machine and one Context serve the whole process, and a runtime has
 * to be constructed before classes or objects are used.
 */
#include <velmora/platform/android_jni/jni_android_runtime.h>

#include <dlfcn.h>
#include <pthread.h>

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include <velmora/platform/android/java_class.h>
#include <velmora/platform/android/java_proxy.h>
#include <velmora/platform/engine/console.h>
#include <velmora/support/utf.h>

namespace velmora::platform::android_jni {

using android::JavaByteArray;
using android::JavaClassRef;
using android::JavaException;
using android::JavaObject;
using android::JavaObjectRef;
using android::JavaProxy;
using android::JavaValue;
namespace descriptor = android::descriptor;

namespace {

constexpr jint kVersion = JNI_VERSION_1_6;

// ---- threads ---------------------------------------------------------------

JavaVM* processVm = nullptr;
// Counts the threads attached by AttachSlow that have not ended yet; Java's own threads are not in
// it.
std::atomic<std::size_t> attachedThreads{0};
pthread_key_t detachKey;
std::once_flag detachKeyOnce;
thread_local JNIEnv* threadEnv = nullptr;

// Runs on the ending thread itself, as JNI requires: an attached thread has to detach before it
// exits, and no other thread can do it in its place.
void DetachAtThreadEnd(void* vm) {
    static_cast<JavaVM*>(vm)->DetachCurrentThread();
    attachedThreads.fetch_sub(1);
}

// A thread that already has a JNIEnv, such as a Java thread or the one that created the machine,
// gives JNI_OK and is just remembered. JNI_EDETACHED leads to attaching, and such a thread is also
// signed up for detaching at its end.
[[gnu::noinline]] JNIEnv* AttachSlow() {
    if (!processVm) throw InvalidOperationException("No Java virtual machine (JniAndroidRuntime).");
    JNIEnv* env = nullptr;
    const jint got = processVm->GetEnv(reinterpret_cast<void**>(&env), kVersion);
    if (got == JNI_EDETACHED) {
        std::call_once(detachKeyOnce, [] { pthread_key_create(&detachKey, DetachAtThreadEnd); });
        JavaVMAttachArgs args{kVersion, const_cast<char*>("velmora-native"), nullptr};
        if (processVm->AttachCurrentThread(reinterpret_cast<void**>(&env), &args) != JNI_OK || !env)
            throw InvalidOperationException("The thread could not be attached to the Java virtual machine.");
        attachedThreads.fetch_add(1);
        // pthread runs the key's destructor for non-null values alone, so storing the machine here
        // is what arms the detaching; threads that were attached by others keep null and are left
        // alone.
        pthread_setspecific(detachKey, processVm);
    } else if (got != JNI_OK || !env) {
        throw InvalidOperationException("The Java virtual machine does not offer JNI 1.6.");
    }
    threadEnv = env;
    return env;
}

inline JNIEnv* AttachedEnv() {
    if (threadEnv) [[likely]]
        return threadEnv;
    return AttachSlow();
}

// ---- strings ---------------------------------------------------------------

std::string ToUtf8(JNIEnv* env, jstring s);

// Releases the local references of one call when it ends.
class LocalFrame {
public:
    // If the push fails, the constructor throws and the destructor does not run, so no pop happens
    // without its push.
    LocalFrame(JNIEnv* env, std::size_t capacity) : env_(env) {
        if (env_->PushLocalFrame(static_cast<jint>(capacity)) != 0) {
            env_->ExceptionClear();
            throw JavaException("java.lang.OutOfMemoryError", "no room for local references");
        }
    }
    ~LocalFrame() { env_->PopLocalFrame(nullptr); }
    LocalFrame(const LocalFrame&) = delete;
    LocalFrame& operator=(const LocalFrame&) = delete;

private:
    JNIEnv* env_;
};

// A local frame only for calls with many arguments: the others delete the
// few local references they make themselves, which is cheaper.
class CallFrame {
public:
    // With up to 8 arguments env_ stays null and the destructor does nothing. Above that there is
    // room for 8 + 2 * args references: 10 arguments reserve 28.
    CallFrame(JNIEnv* env, std::size_t args) : env_(args > 8 ? env : nullptr) {
        if (env_ && env_->PushLocalFrame(static_cast<jint>(8 + 2 * args)) != 0) {
            env_->ExceptionClear();
            throw JavaException("java.lang.OutOfMemoryError", "no room for local references");
        }
    }
    ~CallFrame() {
        if (env_) env_->PopLocalFrame(nullptr);
    }
    CallFrame(const CallFrame&) = delete;
    CallFrame& operator=(const CallFrame&) = delete;

private:
    JNIEnv* env_;
};

// ---- process-wide state ----------------------------------------------------

struct Member {
    // One of the two IDs is set: method for methods and constructors, field for fields. Both stay
    // valid while the class is loaded, which ClassInfo's global reference ensures.
    jmethodID method = nullptr;
    jfieldID field = nullptr;
    std::string descriptor;  // the member's own signature (a field's type)
    char result = 'V';       // first character of the result descriptor
    bool stringResult = false, bytesResult = false, stringsResult = false;
};

// Together with std::equal_to<> this lets the tables be searched with a string_view, without
// building a std::string first.
struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Entries are added but not removed, and unordered_map does not move its nodes, so a pointer to a
// ClassInfo or to a Member in it may be cached on each thread for the rest of the process.
struct ClassInfo {
    std::string name;
    jclass cls = nullptr;  // global, kept for the rest of the process
    std::mutex m;
    std::unordered_map<std::string, Member, StringHash, std::equal_to<>> members;
};

// What a Java proxy holds: the C++ proxy, kept until the Java proxy is collected.
struct ProxyHandle {
    // Lets a listener live on after its C++ owner has dropped it, until ReleaseProxyHandle deletes
    // this handle.
    std::shared_ptr<JavaProxy> proxy;
    const JavaProxy* key;
    std::string interfaceName;
};

// Remembers the Java proxy made for a C++ proxy, so passing the same listener twice, to add and
// later to remove it, gives Java the same object. Both references are weak: the table keeps
// neither side alive.
struct ProxyEntry {
    std::weak_ptr<JavaProxy> proxy;
    jweak object = nullptr;
    // Tells which Java proxy the entry stands for; the late release of an older one compares it
    // and leaves a newer entry alone.
    ProxyHandle* handle = nullptr;
};

// MakeContext fills in the classes and method IDs, which are then read without a lock. Classes and
// loader are global references, because local ones would end with the start-up call.
struct Context {
    jobject loader = nullptr;
    jclass classClass = nullptr, throwableClass = nullptr, stringClass = nullptr, objectClass = nullptr;
    jmethodID forName = nullptr, getName = nullptr, getMessage = nullptr, toString = nullptr;
    jclass integerClass = nullptr, longClass = nullptr, booleanClass = nullptr, floatClass = nullptr,
           doubleClass = nullptr, shortClass = nullptr, byteClass = nullptr, characterClass = nullptr,
           byteArrayClass = nullptr, stringArrayClass = nullptr;
    jmethodID integerOf = nullptr, longOf = nullptr, booleanOf = nullptr, floatOf = nullptr, doubleOf = nullptr;
    jmethodID intValue = nullptr, longValue = nullptr, booleanValue = nullptr, floatValue = nullptr,
              doubleValue = nullptr, shortValue = nullptr, byteValue = nullptr, charValue = nullptr;
    jclass handlerClass = nullptr, membersClass = nullptr, channelClass = nullptr;
    jmethodID createProxy = nullptr, findMember = nullptr, findField = nullptr, executableDescriptor = nullptr,
              fieldDescriptor = nullptr;

    std::mutex m;
    std::unordered_map<std::string, std::shared_ptr<ClassInfo>, StringHash, std::equal_to<>> classes;
    std::mutex proxyMutex;
    std::unordered_map<const JavaProxy*, ProxyEntry> proxies;
};

Context* context = nullptr;  // made once, kept for the rest of the process
std::atomic<std::size_t> liveProxyHandles{0};
// The runtime that receives messages from Java: the last one constructed, until its destructor
// runs.
std::atomic<JniAndroidRuntime*> channelRuntime{nullptr};

// ---- exceptions ------------------------------------------------------------

// Turns the pending Java exception into a JavaException (and clears it).
[[noreturn]] void ThrowPending(JNIEnv* env) {
    // The exception is taken and cleared before anything else, since JNI forbids most calls while
    // one is pending.
    jthrowable error = env->ExceptionOccurred();
    env->ExceptionClear();
    std::string name = "java.lang.Throwable", message;
    // Before the context is set there are no method IDs to ask with, so a failure early in
    // MakeContext is reported as a plain java.lang.Throwable without a message.
    if (error && context) {
        jclass cls = env->GetObjectClass(error);
        auto text = static_cast<jstring>(env->CallObjectMethod(cls, context->getName));
        if (env->ExceptionCheck())
            env->ExceptionClear();
        else if (text)
            name = ToUtf8(env, text);
        auto detail = static_cast<jstring>(env->CallObjectMethod(error, context->getMessage));
        if (env->ExceptionCheck())
            env->ExceptionClear();
        else if (detail)
            message = ToUtf8(env, detail);
        env->DeleteLocalRef(detail);
        env->DeleteLocalRef(text);
        env->DeleteLocalRef(cls);
    }
    env->DeleteLocalRef(error);
    throw JavaException(std::move(name), std::move(message));
}

// Belongs after a JNI call that can raise, before its result is used: a value obtained with an
// exception pending has no meaning.
inline void Check(JNIEnv* env) {
    if (env->ExceptionCheck()) [[unlikely]]
        ThrowPending(env);
}

// Runs f; a Java exception it leaves pending becomes `javaClass: detail`.
template <class F>
auto Expect(JNIEnv* env, const char* javaClass, const std::string& detail, F&& f) {
    auto result = f();
    if (env->ExceptionCheck() || !result) {
        env->ExceptionClear();
        throw JavaException(javaClass, detail);
    }
    return result;
}

// ---- strings ---------------------------------------------------------------

std::string ToUtf8(JNIEnv* env, jstring s) {
    // A null Java string reads as empty text, so callers cannot tell the two apart.
    if (!s) return {};
    // Reads UTF-16 units because JNI's own UTF-8 is the modified kind, which writes NUL as two
    // bytes and characters beyond U+FFFF as two surrogates. The units need not end in a NUL, hence
    // the separate length.
    const jsize length = env->GetStringLength(s);
    const jchar* chars = env->GetStringChars(s, nullptr);
    if (!chars) {
        env->ExceptionClear();
        throw JavaException("java.lang.OutOfMemoryError", "string characters");
    }
    std::string out = utf::Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(chars),
                                                           static_cast<std::size_t>(length)))
                          .text;
    env->ReleaseStringChars(s, chars);
    return out;
}

// `terminated`: text.data()[text.size()] is a NUL (the text is a std::string's).
jstring ToJavaString(JNIEnv* env, std::string_view text, bool terminated = false) {
    // ASCII without NUL reads the same in UTF-8 and modified UTF-8, and
    // NewStringUTF is the VM's faster way in; everything else goes as UTF-16
    // (one buffer per thread).
    std::size_t n = 0;
    // Eight bytes at a time: none may be NUL or above 0x7F.
    constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    // memcpy reads the word without needing an aligned address. The last size % 8 bytes are left
    // to the byte loop that follows.
    for (std::uint64_t w; n + 8 <= text.size(); n += 8) {
        std::memcpy(&w, text.data() + n, 8);
        // The first test finds a zero byte: 0x00 - 0x01 gives 0xFF, which leaves 0x80 after both
        // masks, while 'A' (0x41) leaves 0. The second finds bytes from 0x80 up. The byte loop
        // then stops at the exact place: minus 1, NUL becomes 0xFF and 0x80 becomes 0x7F, both
        // refused, while 0x7F becomes 0x7E and passes.
        if (((w - kOnes) & ~w & kHigh) || (w & kHigh)) break;
    }
    while (n < text.size() && static_cast<unsigned char>(text[n] - 1) < 0x7F) ++n;
    jstring s;
    if (n == text.size()) {
        if (terminated) {
            s = env->NewStringUTF(text.data());
        } else {
            // A string_view may end in the middle of a longer text, while NewStringUTF reads up to
            // a NUL, so the text is copied. The buffer belongs to the thread and is reused by
            // later calls.
            thread_local std::string ascii;
            ascii.assign(text);
            s = env->NewStringUTF(ascii.c_str());
        }
    } else {
        // For "é" (0xC3 0xA9) n stays 0 and one unit, 0x00E9, is passed. NewString takes a length,
        // so a NUL within the text survives.
        thread_local std::u16string units;
        units = utf::Utf8ToUtf16(text).text;
        s = env->NewString(reinterpret_cast<const jchar*>(units.data()), static_cast<jsize>(units.size()));
    }
    // Both raise nothing but OutOfMemoryError, and then answer null.
    if (!s) {
        Check(env);
        throw JavaException("java.lang.OutOfMemoryError", "string");
    }
    return s;
}

// Picked by overload for a std::string, whose data ends in a NUL, so ASCII text skips the copy
// that a plain string_view needs.
jstring ToJavaString(JNIEnv* env, const std::string& text) { return ToJavaString(env, text, true); }

// ---- classes ---------------------------------------------------------------

jclass GlobalClass(JNIEnv* env, const char* jniName) {
    // On a thread attached from native code FindClass searches the system class loader. That
    // suffices for the platform classes asked for here; application classes go through LoadClass.
    jclass local = env->FindClass(jniName);
    if (!local || env->ExceptionCheck()) {
        env->ExceptionClear();
        throw JavaException("java.lang.ClassNotFoundException", jniName);
    }
    auto global = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
    return global;
}

jmethodID MethodId(JNIEnv* env, jclass cls, const char* name, const char* sig, bool isStatic) {
    jmethodID id = isStatic ? env->GetStaticMethodID(cls, name, sig) : env->GetMethodID(cls, name, sig);
    if (!id || env->ExceptionCheck()) {
        env->ExceptionClear();
        throw JavaException("java.lang.NoSuchMethodError", std::string(name) + sig);
    }
    return id;
}

// A class through the application's class loader (a local reference).
jclass LoadClass(JNIEnv* env, const std::string& name) {
    // The name has the dotted form of Class.forName, "java.util.List" for example. JNI_TRUE also
    // initialises the class, so its static initialisers run here and may throw.
    jstring text = ToJavaString(env, name);
    auto cls = static_cast<jclass>(
        env->CallStaticObjectMethod(context->classClass, context->forName, text, JNI_TRUE, context->loader));
    // Deleting a local reference is among the few calls allowed with an exception pending, so it
    // may stand before the check.
    env->DeleteLocalRef(text);
    if (env->ExceptionCheck()) {
        try {
            ThrowPending(env);
        } catch (const JavaException& e) {
            // NoClassDefFoundError and the like keep their class; the detail names the class asked for.
            if (e.JavaClassName() == "java.lang.ClassNotFoundException")
                throw JavaException("java.lang.ClassNotFoundException", name);
            throw JavaException(e.JavaClassName(), name + ": " + e.Detail());
        }
    }
    return cls;
}

// Searches the table, loads without the lock, then locks again to store. Class.forName runs static
// initialisers, and a mutex held over them could deadlock when they call back into native code
// that needs a class.
std::shared_ptr<ClassInfo> ClassByName(JNIEnv* env, const std::string& name) {
    {
        std::lock_guard lock(context->m);
        auto it = context->classes.find(name);
        if (it != context->classes.end()) return it->second;
    }
    jclass local = LoadClass(env, name);
    auto info = std::make_shared<ClassInfo>();
    info->name = name;
    info->cls = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
    std::lock_guard lock(context->m);
    auto [it, added] = context->classes.emplace(name, info);
    // Another thread stored the class in the meantime: its entry wins, and the extra global
    // reference is dropped so that callers share one ClassInfo.
    if (!added) env->DeleteGlobalRef(info->cls);
    return it->second;
}

// The class info of an object's own class.
std::shared_ptr<ClassInfo> ClassOfObject(JNIEnv* env, jobject object) {
    // The frame frees the class and name references on each way out, the early return and a throw
    // from Check included.
    LocalFrame frame(env, 4);
    jclass cls = env->GetObjectClass(object);
    auto text = static_cast<jstring>(env->CallObjectMethod(cls, context->getName));
    Check(env);
    const std::string name = ToUtf8(env, text);
    {
        std::lock_guard lock(context->m);
        auto it = context->classes.find(name);
        if (it != context->classes.end()) return it->second;
    }
    auto info = std::make_shared<ClassInfo>();
    info->name = name;
    info->cls = static_cast<jclass>(env->NewGlobalRef(cls));
    std::lock_guard lock(context->m);
    auto [it, added] = context->classes.emplace(name, info);
    if (!added) env->DeleteGlobalRef(info->cls);
    return it->second;
}

// ---- references ------------------------------------------------------------

class JniObjectRef;
JavaObject WrapLocal(JNIEnv* env, jobject local);

// A global reference that calls may hold while another thread releases it:
// the reference is deleted once, when it is released and no call uses it.
class SharedGlobal {
public:
    explicit SharedGlobal(jobject global) : global_(global) {}
    bool Acquire() {
        // The low bits count users and the top bit marks the release. Counting first and looking
        // at the bit afterwards leaves no gap in which a release could delete the reference
        // unseen; a refused caller takes its count back through Leave.
        if (state_.fetch_add(1) & kReleased) {
            Leave();
            return false;
        }
        return true;
    }
    void Leave() {
        // fetch_sub returns the value before: 0x80000001 means released, with this caller as the
        // last user, so it deletes. With 0x80000002 another user remains, and with 1 the handle
        // was not released.
        if (state_.fetch_sub(1) == (kReleased | 1)) Delete();
    }
    void Release() {
        // A state of 0 means no users and no earlier release, so the reference goes at once. With
        // users inside, the last Leave deletes it; a repeated release finds the bit set and does
        // nothing.
        if (state_.fetch_or(kReleased) == 0) Delete();
    }
    bool Released() const { return state_.load() & kReleased; }
    jobject Get() const { return global_; }

private:
    static constexpr std::uint32_t kReleased = 0x80000000u;
    void Delete() {
        // An Acquire refused after the release also leaves from 0x80000001 and gets here again;
        // the exchange lets the first caller alone delete. The call may come on another thread
        // than the one that made the reference, so the env is fetched here.
        if (!deleted_.exchange(true)) AttachedEnv()->DeleteGlobalRef(global_);
    }
    jobject global_;
    std::atomic<std::uint32_t> state_{0};
    std::atomic<bool> deleted_{false};
};

// Holds a SharedGlobal for the length of a call.
class Use {
public:
    Use(SharedGlobal& ref, const std::string& className, std::string_view member) : ref_(ref) {
        // A failed Acquire has already undone its own count, which fits the destructor not running
        // after this throw.
        if (!ref_.Acquire())
            throw JavaException("java.lang.NullPointerException",
                                className + "." + std::string(member) + " used through a released handle");
    }
    ~Use() { ref_.Leave(); }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

private:
    SharedGlobal& ref_;
};

jobject ProxyObject(JNIEnv* env, const std::shared_ptr<JavaProxy>& proxy);

class JniObjectRef final : public JavaObjectRef {
public:
    explicit JniObjectRef(jobject global) : ref_(global) {}
    ~JniObjectRef() override { ref_.Release(); }

    std::string ClassName() const override;
    JavaValue Call(std::string_view method, std::string_view result, android::JavaArgs args) override;
    JavaValue Get(std::string_view field, std::string_view type) override;
    void Release() override { ref_.Release(); }
    bool IsReleased() const override { return ref_.Released(); }
    // Makes an independent handle to the same Java object: releasing one leaves the other usable.
    // The original is held during NewGlobalRef so that it cannot be deleted meanwhile; a released
    // handle gives nullptr.
    std::shared_ptr<JavaObjectRef> NewReference() const override {
        JNIEnv* env = AttachedEnv();
        auto& self = const_cast<SharedGlobal&>(ref_);
        if (!self.Acquire()) return nullptr;
        jobject copy = env->NewGlobalRef(self.Get());
        self.Leave();
        return std::make_shared<JniObjectRef>(copy);
    }
    std::string Describe() const override;

    SharedGlobal& Ref() const { return const_cast<SharedGlobal&>(ref_); }
    // Finds the object's class on first need and remembers it. Two threads may both do the work,
    // but ClassOfObject gives them the same entry. Once known, it stays available after Release,
    // so error texts can still name the class; before that, a released handle throws
    // NullPointerException.
    std::shared_ptr<ClassInfo> Info(JNIEnv* env) const {
        std::shared_ptr<ClassInfo> info = std::atomic_load(&info_);
        if (info) return info;
        Use use(Ref(), "java.lang.Object", "getClass");
        info = ClassOfObject(env, ref_.Get());
        std::atomic_store(&info_, info);
        return info;
    }

private:
    SharedGlobal ref_;
    mutable std::shared_ptr<ClassInfo> info_;
};

// ---- values ----------------------------------------------------------------

// Writes the arguments as jvalues. Object values are local references of the
// current frame; handles of this runtime are held (uses) until the call ends.
class Arguments {
public:
    Arguments(JNIEnv* env, android::JavaArgs args) : env_(env), args_(args) {
        // Up to 8 arguments stay in the fixed array; more go to the vector, which is sized once so
        // that values_ keeps pointing at its elements.
        values_ = args.size() <= small_.size() ? small_.data() : (large_.resize(args.size()), large_.data());
        for (std::size_t i = 0; i < args.size(); ++i) {
            madeLocal_ = false;
            Convert(args[i], values_[i]);
            // For the arguments (5, "a") Convert sets madeLocal_ for the second alone, so local_
            // becomes binary 10. The destructor then skips values_[0], whose l field would read
            // the int as a reference.
            if (madeLocal_) local_ |= std::uint64_t{1} << (i & 63);
        }
    }
    ~Arguments() {
        for (std::size_t i = 0; i < args_.size(); ++i)
            if (local_ & (std::uint64_t{1} << (i & 63)) && values_[i].l) env_->DeleteLocalRef(values_[i].l);
        for (auto* held : held_) held->Leave();
    }
    Arguments(const Arguments&) = delete;
    Arguments& operator=(const Arguments&) = delete;

    const jvalue* Values() const { return values_; }
    // Copies what the callee wrote into byte arrays back into the caller's buffers.
    void CopyBack() {
        // Java works on a copy of each byte array, so without this a method that fills its
        // argument, such as InputStream.read(byte[]), would leave the caller's buffer unchanged.
        for (std::size_t i = 0; i < args_.size(); ++i) {
            if (auto* bytes = std::get_if<JavaByteArray>(&args_[i].Variant())) {
                auto& data = bytes->Bytes();
                if (data.empty()) continue;
                env_->GetByteArrayRegion(static_cast<jbyteArray>(values_[i].l), 0, static_cast<jsize>(data.size()),
                                         reinterpret_cast<jbyte*>(data.data()));
                Check(env_);
            }
        }
    }

private:
    // Writes the value in place (a primitive written into its own field only).
    void Convert(const JavaValue& arg, jvalue& v) {
        std::visit(
            [&](const auto& x) {
                using X = std::decay_t<decltype(x)>;
                if constexpr (std::is_same_v<X, std::monostate>) {
                    v.l = nullptr;
                } else if constexpr (std::is_same_v<X, std::string>) {
                    v.l = ToJavaString(env_, std::string_view(x), true);
                    madeLocal_ = true;
                } else if constexpr (std::is_same_v<X, bool>) {
                    v.z = x ? JNI_TRUE : JNI_FALSE;
                } else if constexpr (std::is_same_v<X, std::int32_t>) {
                    v.i = x;
                } else if constexpr (std::is_same_v<X, std::int64_t>) {
                    v.j = x;
                } else if constexpr (std::is_same_v<X, float>) {
                    v.f = x;
                } else if constexpr (std::is_same_v<X, double>) {
                    v.d = x;
                } else if constexpr (std::is_same_v<X, std::vector<std::string>>) {
                    jobjectArray array = env_->NewObjectArray(static_cast<jsize>(x.size()), context->stringClass,
                                                              nullptr);
                    Check(env_);
                    // Each string's local reference is dropped as soon as the array holds it, so a
                    // list of 1000 strings needs two local references at a time and not 1001.
                    for (std::size_t i = 0; i < x.size(); ++i) {
                        jstring s = ToJavaString(env_, x[i]);
                        env_->SetObjectArrayElement(array, static_cast<jsize>(i), s);
                        env_->DeleteLocalRef(s);
                        Check(env_);
                    }
                    v.l = array;
                    madeLocal_ = true;
                } else if constexpr (std::is_same_v<X, JavaByteArray>) {
                    const auto& data = x.Bytes();
                    jbyteArray array = env_->NewByteArray(static_cast<jsize>(data.size()));
                    Check(env_);
                    // An empty buffer skips the copy, but Java still gets an array of length 0 and
                    // not null.
                    if (!data.empty()) {
                        env_->SetByteArrayRegion(array, 0, static_cast<jsize>(data.size()),
                                                 reinterpret_cast<const jbyte*>(data.data()));
                        Check(env_);
                    }
                    v.l = array;
                    madeLocal_ = true;
                } else {
                    v.l = ObjectOf(x);
                }
            },
            arg.Variant());
    }

    // A handle of this runtime gives its own global reference, held until the call ends; a proxy
    // gives its Java object as a new local reference; what is neither of these throws.
    jobject ObjectOf(const JavaObject& object) {
        if (auto* own = dynamic_cast<JniObjectRef*>(object.Ref().get())) {
            if (!own->Ref().Acquire())
                throw JavaException("java.lang.NullPointerException",
                                    "a released " + object.ClassName() + " handle passed as an argument");
            held_.push_back(&own->Ref());
            return own->Ref().Get();  // the handle's own global reference
        }
        if (auto proxy = object.Proxy()) {
            madeLocal_ = true;
            return ProxyObject(env_, proxy);
        }
        if (object.IsReleased())
            throw JavaException("java.lang.NullPointerException",
                                "a released " + object.ClassName() + " handle passed as an argument");
        throw ArgumentException("A " + object.ClassName() + " handle of another runtime cannot be passed to Java.",
                                std::string("args"));
    }

    JNIEnv* env_;
    android::JavaArgs args_;
    std::array<jvalue, 8> small_;  // written before use
    std::vector<jvalue> large_;
    jvalue* values_;
    std::vector<SharedGlobal*> held_;
    std::uint64_t local_ = 0;  // which values are local references of this call (calls with
                               // more than 64 arguments run in a frame of their own)
    bool madeLocal_ = false;
};

// A Java reference as a value: strings, arrays and objects by their class.
JavaValue FromJavaObject(JNIEnv* env, jobject object, std::string_view requested) {
    // Has to come first, because JNI's IsInstanceOf answers true for a null object whatever the
    // class.
    if (!object) return JavaValue();
    const bool any = requested == android::kAnyResult;
    // A type is converted when the caller asked for it, and kAnyResult tries string, byte[] and
    // String[] in turn. An object that fits none, an int[] for example, is wrapped as a
    // JavaObject.
    if ((any || requested == descriptor::kString) && env->IsInstanceOf(object, context->stringClass))
        return JavaValue(ToUtf8(env, static_cast<jstring>(object)));
    if ((any || requested == descriptor::kByteArray) && env->IsInstanceOf(object, context->byteArrayClass)) {
        auto array = static_cast<jbyteArray>(object);
        JavaByteArray bytes(static_cast<std::size_t>(env->GetArrayLength(array)));
        if (bytes.Size()) {
            env->GetByteArrayRegion(array, 0, static_cast<jsize>(bytes.Size()),
                                    reinterpret_cast<jbyte*>(bytes.Bytes().data()));
            Check(env);
        }
        return JavaValue(std::move(bytes));
    }
    if ((any || requested == descriptor::kStringArray) && env->IsInstanceOf(object, context->stringArrayClass)) {
        auto array = static_cast<jobjectArray>(object);
        const jsize n = env->GetArrayLength(array);
        std::vector<std::string> strings;
        strings.reserve(static_cast<std::size_t>(n));
        for (jsize i = 0; i < n; ++i) {
            auto s = static_cast<jstring>(env->GetObjectArrayElement(array, i));
            Check(env);
            strings.push_back(ToUtf8(env, s));
            env->DeleteLocalRef(s);
        }
        return JavaValue(std::move(strings));
    }
    return JavaValue(WrapLocal(env, object));
}

// A boxed value from Java (a proxy's argument) as a value.
JavaValue FromBoxed(JNIEnv* env, jobject object) {
    // Without this a null argument would pass the first class test below and intValue would be
    // called on null.
    if (!object) return JavaValue();
    auto is = [&](jclass cls) { return env->IsInstanceOf(object, cls) == JNI_TRUE; };
    JavaValue value;
    // Byte, Short and Character widen to a 32-bit integer, so a handler sees 'A' as 65 and cannot
    // tell it from an Integer 65.
    if (is(context->integerClass))
        value = JavaValue(static_cast<std::int32_t>(env->CallIntMethod(object, context->intValue)));
    else if (is(context->longClass))
        value = JavaValue(static_cast<std::int64_t>(env->CallLongMethod(object, context->longValue)));
    else if (is(context->booleanClass))
        value = JavaValue(env->CallBooleanMethod(object, context->booleanValue) == JNI_TRUE);
    else if (is(context->floatClass))
        value = JavaValue(static_cast<float>(env->CallFloatMethod(object, context->floatValue)));
    else if (is(context->doubleClass))
        value = JavaValue(static_cast<double>(env->CallDoubleMethod(object, context->doubleValue)));
    else if (is(context->shortClass))
        value = JavaValue(static_cast<std::int32_t>(env->CallShortMethod(object, context->shortValue)));
    else if (is(context->byteClass))
        value = JavaValue(static_cast<std::int32_t>(env->CallByteMethod(object, context->byteValue)));
    else if (is(context->characterClass))
        value = JavaValue(static_cast<std::int32_t>(env->CallCharMethod(object, context->charValue)));
    else
        return FromJavaObject(env, object, android::kAnyResult);
    Check(env);
    return value;
}

// A value boxed for Java (a proxy's result); a local reference.
jobject ToBoxed(JNIEnv* env, const JavaValue& value) {
    jobject out = nullptr;
    std::visit(
        [&](const auto& x) {
            using X = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<X, std::monostate>) {
                out = nullptr;
            } else if constexpr (std::is_same_v<X, bool>) {
                out = env->CallStaticObjectMethod(context->booleanClass, context->booleanOf, x ? JNI_TRUE : JNI_FALSE);
            } else if constexpr (std::is_same_v<X, std::int32_t>) {
                out = env->CallStaticObjectMethod(context->integerClass, context->integerOf, static_cast<jint>(x));
            } else if constexpr (std::is_same_v<X, std::int64_t>) {
                out = env->CallStaticObjectMethod(context->longClass, context->longOf, static_cast<jlong>(x));
            } else if constexpr (std::is_same_v<X, float>) {
                out = env->CallStaticObjectMethod(context->floatClass, context->floatOf, static_cast<jfloat>(x));
            } else if constexpr (std::is_same_v<X, double>) {
                out = env->CallStaticObjectMethod(context->doubleClass, context->doubleOf, static_cast<jdouble>(x));
            } else {
                // References: converted as an argument would be, then kept past the argument scope.
                std::vector<JavaValue> one{value};
                Arguments args(env, one);
                // Arguments deletes its own local references and gives back held handles when it
                // ends; this new reference outlives that and is the one handed to Java.
                out = env->NewLocalRef(args.Values()[0].l);
            }
        },
        value.Variant());
    Check(env);
    return out;
}

// ---- members ---------------------------------------------------------------

// The key of a member in its class's cache: kind, name and signature.
void MemberKey(std::string& key, char kind, std::string_view name, std::string_view signature) {
    // An instance method size() with an int result gives "Isize()I", and a static int field count
    // gives "scountI". The kind in front keeps static and instance members, and methods and
    // fields, apart.
    key.clear();
    key += kind;
    key += name;
    key += signature;
}

// Finds (once) the member a call means. kind: 'S' static method, 'I'
// instance method, 'N' constructor, 's'/'i' static/instance field.
// The thread's last member, compared part by part before any text is built.
struct Last {
    const ClassInfo* info = nullptr;
    char kind = 0;
    std::string name, result;
    std::vector<std::string> params;
    std::vector<const char*> fixed;  // the constant a parameter's descriptor came from, or nullptr
    const Member* member = nullptr;
    // Short texts: a loop beats a call of memcmp.
    static bool Same(const std::string& a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (std::size_t c = 0; c < b.size(); ++c)
            if (a[c] != b[c]) return false;
        return true;
    }
    bool Matches(const ClassInfo& i, char k, std::string_view n, std::string_view r, android::JavaArgs args) const {
        if (info != &i || kind != k || params.size() != args.size() || !Same(name, n) || !Same(result, r)) return false;
        for (std::size_t p = 0; p < args.size(); ++p) {
            const std::string_view d = args[p].Descriptor();
            // The descriptors of fixed kinds are constants: the same text at the same place.
            if (d.data() == fixed[p]) continue;
            // Unnamed objects all share one descriptor, while the overload depends on the object's
            // own class, so such calls take the slow path each time.
            if (d == android::kAnyObject || !Same(params[p], d)) return false;  // inexact lookups depend on the classes
        }
        return true;
    }
};
thread_local Last lastMember;

// The member a call means; the slow path looks it up (once per thread, class,
// name and signature) and caches it.
[[gnu::noinline]] const Member& FindMemberSlow(JNIEnv* env, ClassInfo& info, char kind, std::string_view name,
                                               std::string_view result, android::JavaArgs args) {
    // Searches the thread's table, then the class's table under its lock, then JNI or reflection.
    // A find at any stage goes through remember, so an identical call with named types ends in
    // FindMember next time.
    Last& last = lastMember;
    const bool field = kind == 's' || kind == 'i';
    thread_local std::string signature, key;
    signature.clear();
    // With each type named, JNI finds the member directly; an unnamed result or argument needs the
    // reflection helper on the Java side.
    bool exact = result != android::kAnyResult && result != android::kAnyObject;
    if (field) {
        signature = result;
    } else {
        signature += '(';
        for (const auto& arg : args) {
            const std::string_view d = arg.Descriptor();
            if (d == android::kAnyObject) {
                exact = false;
                // The argument's own class is part of the key of an inexact lookup.
                std::string cls = "null";
                // An unnamed Bundle and an unnamed Intent may select different overloads, so their
                // keys differ: "(L*android.os.Bundle;)V" and "(L*android.content.Intent;)V". An
                // object that is no handle of this runtime counts as "null".
                if (auto* own = dynamic_cast<JniObjectRef*>(arg.As<JavaObject>().Ref().get()))
                    cls = own->Info(env)->name;
                signature += "L*" + cls + ";";
            } else {
                signature += d;
            }
        }
        signature += ')';
        signature += kind == 'N' ? descriptor::kVoid : result;
    }
    MemberKey(key, kind, name, signature);
    // Each thread keeps the members it used (they never move or go); the
    // class's own table is locked only on a thread's first use of one.
    thread_local std::unordered_map<const ClassInfo*,
                                    std::unordered_map<std::string, const Member*, StringHash, std::equal_to<>>>
        seen;
    auto& seenHere = seen[&info];
    auto remember = [&](const Member& m) -> const Member& {
        last.info = &info, last.kind = kind, last.name = name, last.result = result;
        last.params.resize(args.size());
        last.fixed.assign(args.size(), nullptr);
        for (std::size_t p = 0; p < args.size(); ++p) {
            const std::string_view d = args[p].Descriptor();
            last.params[p] = d;
            if (args[p].DeclaredDescriptor().empty() && d != android::kAnyObject) last.fixed[p] = d.data();
        }
        last.member = &m;
        return m;
    };
    if (auto it = seenHere.find(std::string_view(key)); it != seenHere.end()) return remember(*it->second);
    {
        // Given up before JNI runs, so two threads may look up the same member at the same time;
        // the emplace at the end settles which copy stays.
        std::lock_guard lock(info.m);
        auto it = info.members.find(std::string_view(key));
        if (it != info.members.end()) {
            seenHere.emplace(key, &it->second);
            return remember(it->second);
        }
    }

    Member member;
    const std::string what = info.name + "." + (kind == 'N' ? std::string("<init>") : std::string(name));
    const char* missing = field ? "java.lang.NoSuchFieldError" : "java.lang.NoSuchMethodError";
    // The exception text then reads like "java.lang.String.length()I" for a method, or
    // "android.os.Build.MODEL Ljava/lang/String;" for a field.
    const std::string callText = field ? what + " " + std::string(result)
                                       : what + android::SignatureText(kind == 'N' ? descriptor::kVoid : result, args);
    // Covers the strings, arrays and reflected objects made during the lookup, and cleans them up
    // when a throw ends it.
    LocalFrame frame(env, 16 + 2 * args.size());
    // JNI compares descriptors as text, not by assignability: an argument named android.os.Bundle
    // does not find a parameter declared as android.os.Parcelable.
    if (exact) {
        const std::string jniName = kind == 'N' ? std::string("<init>") : std::string(name);
        if (field) {
            member.field = kind == 's' ? env->GetStaticFieldID(info.cls, jniName.c_str(), signature.c_str())
                                       : env->GetFieldID(info.cls, jniName.c_str(), signature.c_str());
        } else {
            member.method = kind == 'S' ? env->GetStaticMethodID(info.cls, jniName.c_str(), signature.c_str())
                                        : env->GetMethodID(info.cls, jniName.c_str(), signature.c_str());
        }
        if (env->ExceptionCheck() || (!member.field && !member.method)) {
            env->ExceptionClear();
            throw JavaException(missing, callText);
        }
        member.descriptor = signature;
    } else if (field) {
        jstring jname = ToJavaString(env, name);
        jobject found = env->CallStaticObjectMethod(context->membersClass, context->findField, info.cls, jname,
                                                    kind == 's' ? JNI_TRUE : JNI_FALSE);
        Check(env);
        if (!found) throw JavaException(missing, callText);
        auto d = static_cast<jstring>(
            env->CallStaticObjectMethod(context->membersClass, context->fieldDescriptor, found));
        Check(env);
        member.descriptor = ToUtf8(env, d);
        // An unnamed object was asked for, so a field of a primitive type such as int counts as
        // missing.
        if (result == android::kAnyObject && !android::IsReferenceDescriptor(member.descriptor))
            throw JavaException(missing, callText);
        member.field = env->FromReflectedField(found);
        Check(env);
    } else {
        jobjectArray params = env->NewObjectArray(static_cast<jsize>(args.size()), context->stringClass, nullptr);
        Check(env);
        jobjectArray classes = env->NewObjectArray(static_cast<jsize>(args.size()), context->classClass, nullptr);
        Check(env);
        // params[i] carries the descriptor, and classes[i] the argument's own class where the
        // caller named none. A null in classes means that the type is named, or that the object is
        // no handle of this runtime.
        for (std::size_t i = 0; i < args.size(); ++i) {
            const std::string_view d = args[i].Descriptor();
            jstring text = ToJavaString(env, d);
            env->SetObjectArrayElement(params, static_cast<jsize>(i), text);
            Check(env);
            if (d == android::kAnyObject) {
                if (auto* own = dynamic_cast<JniObjectRef*>(args[i].As<JavaObject>().Ref().get())) {
                    env->SetObjectArrayElement(classes, static_cast<jsize>(i), own->Info(env)->cls);
                    Check(env);
                }
            }
        }
        jstring jname = ToJavaString(env, kind == 'N' ? std::string_view("<init>") : name);
        jstring jresult = result == android::kAnyResult ? nullptr : ToJavaString(env, result);
        jobject found = env->CallStaticObjectMethod(context->membersClass, context->findMember, info.cls, jname,
                                                    kind == 'S' ? JNI_TRUE : JNI_FALSE, params, classes, jresult);
        Check(env);
        if (!found) throw JavaException(missing, callText);
        auto d = static_cast<jstring>(
            env->CallStaticObjectMethod(context->membersClass, context->executableDescriptor, found));
        Check(env);
        member.descriptor = ToUtf8(env, d);
        // Turns the reflected method into an ordinary method ID, so the calls themselves run
        // without reflection.
        member.method = env->FromReflectedMethod(found);
        Check(env);
    }
    // For "(I)Ljava/lang/String;" close is 2 and the result type starts at 3. A field's descriptor
    // is the type itself, so close is not used there.
    const auto close = member.descriptor.rfind(')');
    const std::string_view resultType = field ? std::string_view(member.descriptor)
                                              : std::string_view(member.descriptor).substr(close + 1);
    member.result = resultType.empty() ? 'V' : resultType[0];
    // Asking for an unnamed object on a method that returns String leaves the three flags false,
    // and the string is wrapped as an object; with kAnyResult the declared type sets stringResult
    // and text comes back.
    if (member.result == 'L' || member.result == '[') {
        // The conversion follows what the caller asked for; kAnyResult follows the member.
        const std::string_view wanted = result == android::kAnyResult ? resultType : result;
        member.stringResult = wanted == descriptor::kString;
        member.bytesResult = wanted == descriptor::kByteArray;
        member.stringsResult = wanted == descriptor::kStringArray;
    }
    std::lock_guard lock(info.m);
    // emplace keeps an entry that another thread stored first; the member found here is then
    // dropped and both threads use the stored one.
    const Member& stored = info.members.emplace(key, std::move(member)).first->second;
    seenHere.emplace(key, &stored);
    return remember(stored);
}

inline const Member& FindMember(JNIEnv* env, ClassInfo& info, char kind, std::string_view name, std::string_view result,
                                android::JavaArgs args) {
    const Last& last = lastMember;
    if (last.member && last.Matches(info, kind, name, result, args)) [[likely]]
        return *last.member;
    return FindMemberSlow(env, info, kind, name, result, args);
}

// The result of a call made through `member`.
template <class Access>
JavaValue Result(JNIEnv* env, const Member& member, Access call) {
    // call is a MethodCall or a FieldRead, which offer the same method names. The first character
    // of the declared type picks one of them, because JNI has a separate function for each type,
    // and reading through the wrong one is undefined.
    switch (member.result) {
        case 'V':
            call.Void();
            Check(env);
            return JavaValue();
        case 'Z': {
            const jboolean z = call.Boolean();
            Check(env);
            return JavaValue(z == JNI_TRUE);
        }
        case 'I': {
            const jint i = call.Int();
            Check(env);
            return JavaValue(static_cast<std::int32_t>(i));
        }
        case 'B':
        case 'C':
        case 'S': {
            // All three widen to int: byte 0xFF arrives as -1, being signed, and char 0xFFFF as
            // 65535.
            const jint i = member.result == 'B' ? call.Byte() : member.result == 'C' ? call.Char() : call.Short();
            Check(env);
            return JavaValue(static_cast<std::int32_t>(i));
        }
        case 'J': {
            const jlong j = call.Long();
            Check(env);
            return JavaValue(static_cast<std::int64_t>(j));
        }
        case 'F': {
            const jfloat f = call.Float();
            Check(env);
            return JavaValue(static_cast<float>(f));
        }
        case 'D': {
            const jdouble d = call.Double();
            Check(env);
            return JavaValue(static_cast<double>(d));
        }
        default: {
            jobject o = call.Object();
            Check(env);
            if (!o) return JavaValue();
            // Deletes the local reference on each way out, also when a conversion throws; on a
            // native thread it could otherwise stay until the thread detaches.
            struct Drop {
                JNIEnv* env;
                jobject o;
                ~Drop() { env->DeleteLocalRef(o); }
            } drop{env, o};
            if (member.stringResult) return JavaValue(ToUtf8(env, static_cast<jstring>(o)));
            if (member.bytesResult || member.stringsResult)
                return FromJavaObject(env, o, member.bytesResult ? descriptor::kByteArray : descriptor::kStringArray);
            return JavaValue(WrapLocal(env, o));
        }
    }
}

// Calls through a method ID on an instance or a class.
struct MethodCall {
    JNIEnv* env;
    jobject target;  // instance, or the class for static calls
    jmethodID id;
    const jvalue* values;
    bool isStatic;
    // Instance calls are virtual: the override in the object's own class runs, even if the ID was
    // found in a base class.
    void Void() {
        isStatic ? env->CallStaticVoidMethodA(static_cast<jclass>(target), id, values)
                 : env->CallVoidMethodA(target, id, values);
    }
    jboolean Boolean() {
        return isStatic ? env->CallStaticBooleanMethodA(static_cast<jclass>(target), id, values)
                        : env->CallBooleanMethodA(target, id, values);
    }
    jint Int() {
        return isStatic ? env->CallStaticIntMethodA(static_cast<jclass>(target), id, values)
                        : env->CallIntMethodA(target, id, values);
    }
    jint Byte() {
        return isStatic ? env->CallStaticByteMethodA(static_cast<jclass>(target), id, values)
                        : env->CallByteMethodA(target, id, values);
    }
    jint Char() {
        return isStatic ? env->CallStaticCharMethodA(static_cast<jclass>(target), id, values)
                        : env->CallCharMethodA(target, id, values);
    }
    jint Short() {
        return isStatic ? env->CallStaticShortMethodA(static_cast<jclass>(target), id, values)
                        : env->CallShortMethodA(target, id, values);
    }
    jlong Long() {
        return isStatic ? env->CallStaticLongMethodA(static_cast<jclass>(target), id, values)
                        : env->CallLongMethodA(target, id, values);
    }
    jfloat Float() {
        return isStatic ? env->CallStaticFloatMethodA(static_cast<jclass>(target), id, values)
                        : env->CallFloatMethodA(target, id, values);
    }
    jdouble Double() {
        return isStatic ? env->CallStaticDoubleMethodA(static_cast<jclass>(target), id, values)
                        : env->CallDoubleMethodA(target, id, values);
    }
    jobject Object() {
        return isStatic ? env->CallStaticObjectMethodA(static_cast<jclass>(target), id, values)
                        : env->CallObjectMethodA(target, id, values);
    }
};

// Reads a field on an instance or a class.
struct FieldRead {
    JNIEnv* env;
    jobject target;
    jfieldID id;
    bool isStatic;
    // A field has no void type; the method is here because Result is compiled for both kinds of
    // access.
    void Void() {}
    jboolean Boolean() {
        return isStatic ? env->GetStaticBooleanField(static_cast<jclass>(target), id)
                        : env->GetBooleanField(target, id);
    }
    jint Int() {
        return isStatic ? env->GetStaticIntField(static_cast<jclass>(target), id) : env->GetIntField(target, id);
    }
    jint Byte() {
        return isStatic ? env->GetStaticByteField(static_cast<jclass>(target), id) : env->GetByteField(target, id);
    }
    jint Char() {
        return isStatic ? env->GetStaticCharField(static_cast<jclass>(target), id) : env->GetCharField(target, id);
    }
    jint Short() {
        return isStatic ? env->GetStaticShortField(static_cast<jclass>(target), id) : env->GetShortField(target, id);
    }
    jlong Long() {
        return isStatic ? env->GetStaticLongField(static_cast<jclass>(target), id) : env->GetLongField(target, id);
    }
    jfloat Float() {
        return isStatic ? env->GetStaticFloatField(static_cast<jclass>(target), id) : env->GetFloatField(target, id);
    }
    jdouble Double() {
        return isStatic ? env->GetStaticDoubleField(static_cast<jclass>(target), id) : env->GetDoubleField(target, id);
    }
    jobject Object() {
        return isStatic ? env->GetStaticObjectField(static_cast<jclass>(target), id) : env->GetObjectField(target, id);
    }
};

JavaValue CallMember(JNIEnv* env, ClassInfo& info, jobject target, char kind, std::string_view name,
                     std::string_view result, android::JavaArgs args) {
    const Member& member = FindMember(env, info, kind, name, result, args);
    CallFrame frame(env, args.size());
    // Destroyed before frame, so its DeleteLocalRef calls still find their references; declared
    // the other way round, they would act on references the pop had already freed.
    Arguments values(env, args);
    JavaValue out = Result(env, member, MethodCall{env, target, member.method, values.Values(), kind == 'S'});
    // A Java exception leaves through Result, so the buffers are updated after a normal return
    // alone, while the Java arrays still exist.
    values.CopyBack();
    return out;
}

JavaValue ReadField(JNIEnv* env, ClassInfo& info, jobject target, char kind, std::string_view name,
                    std::string_view type) {
    // The empty list lets a field use the same lookup as a method, with the field's type in place
    // of the result.
    static const std::vector<JavaValue> none;
    const Member& member = FindMember(env, info, kind, name, type, none);
    return Result(env, member, FieldRead{env, target, member.field, kind == 's'});
}

JavaObject WrapLocal(JNIEnv* env, jobject local) {
    if (!local) return JavaObject();
    // The caller still owns the local reference; the handle gets a global one of its own, which is
    // valid on other threads and after the native call returns.
    return JavaObject(std::make_shared<JniObjectRef>(env->NewGlobalRef(local)));
}

std::string JniObjectRef::ClassName() const {
    // A handle released before its class was ever asked for makes Info throw; the fallback name
    // lets error texts be built without a second exception.
    try {
        return Info(AttachedEnv())->name;
    } catch (const JavaException&) {
        return "java.lang.Object";
    }
}

JavaValue JniObjectRef::Call(std::string_view method, std::string_view result, android::JavaArgs args) {
    JNIEnv* env = AttachedEnv();
    auto info = Info(env);
    // Info comes first to give the error its class name. use keeps the global reference alive
    // until the result is converted, even if Java code or another thread releases this handle in
    // the middle of the call.
    Use use(ref_, info->name, method);
    return CallMember(env, *info, ref_.Get(), 'I', method, result, args);
}

JavaValue JniObjectRef::Get(std::string_view field, std::string_view type) {
    JNIEnv* env = AttachedEnv();
    auto info = Info(env);
    Use use(ref_, info->name, field);
    return ReadField(env, *info, ref_.Get(), 'i', field, type);
}

std::string JniObjectRef::Describe() const {
    JNIEnv* env = AttachedEnv();
    // A released handle gives a word here and no exception, so Acquire is called directly and has
    // to be paired with the Leave at the end.
    if (!Ref().Acquire()) return "released";
    std::string text;
    {
        LocalFrame frame(env, 4);
        auto s = static_cast<jstring>(env->CallObjectMethod(ref_.Get(), context->toString));
        if (env->ExceptionCheck())
            env->ExceptionClear();
        else
            text = ToUtf8(env, s);
    }
    Ref().Leave();
    return text;
}

class JniClassRef final : public JavaClassRef {
public:
    explicit JniClassRef(std::shared_ptr<ClassInfo> info) : info_(std::move(info)) {}
    const std::string& ClassName() const override { return info_->name; }
    JavaValue CallStatic(std::string_view method, std::string_view result, android::JavaArgs args) override {
        return CallMember(AttachedEnv(), *info_, info_->cls, 'S', method, result, args);
    }
    JavaValue GetStatic(std::string_view field, std::string_view type) override {
        return ReadField(AttachedEnv(), *info_, info_->cls, 's', field, type);
    }
    JavaObject New(android::JavaArgs args) override {
        JNIEnv* env = AttachedEnv();
        const Member& member = FindMember(env, *info_, 'N', "<init>", descriptor::kVoid, args);
        CallFrame frame(env, args.size());
        Arguments values(env, args);
        jobject made = env->NewObjectA(info_->cls, member.method, values.Values());
        Check(env);
        values.CopyBack();
        // Wrapped while the local reference and the frame are still open, since the global
        // reference is made from it.
        JavaObject object = WrapLocal(env, made);
        env->DeleteLocalRef(made);
        return object;
    }
    // Sets a flag alone: the global class reference belongs to the ClassInfo, which other handles
    // and the member caches go on using.
    void Release() override { released_.store(true); }
    bool IsReleased() const override { return released_.load(); }

private:
    std::shared_ptr<ClassInfo> info_;
    std::atomic<bool> released_{false};
};

// ---- proxies ---------------------------------------------------------------

jobject ProxyObject(JNIEnv* env, const std::shared_ptr<JavaProxy>& proxy) {
    // Held to the end, the Java call included, so two threads passing the same proxy cannot create
    // two Java objects for it.
    std::lock_guard lock(context->proxyMutex);
    auto it = context->proxies.find(proxy.get());
    // The table is keyed by address, which a new proxy can get after an old one is gone; comparing
    // the locked weak_ptr tells them apart.
    if (it != context->proxies.end() && it->second.proxy.lock() == proxy) {
        // NewLocalRef on a weak reference gives null once the object was collected and a strong
        // reference otherwise, so test and use are one step.
        if (jobject existing = env->NewLocalRef(it->second.object)) return existing;
    }
    jstring iface = ToJavaString(env, proxy->InterfaceName());
    // Ownership goes to Java as a long; the handle comes back through Dispatch with a null method
    // to be deleted.
    auto* handle = new ProxyHandle{proxy, proxy.get(), proxy->InterfaceName()};
    liveProxyHandles.fetch_add(1);
    jobject made = env->CallStaticObjectMethod(context->handlerClass, context->createProxy, context->loader, iface,
                                               static_cast<jlong>(reinterpret_cast<std::intptr_t>(handle)));
    if (env->ExceptionCheck() || !made) {
        // Java never saw the handle.
        delete handle;
        liveProxyHandles.fetch_sub(1);
        ThrowPending(env);
    }
    // An entry left from a collected Java proxy is overwritten and its weak reference deleted. The
    // old handle is not freed here, as its own release still comes from Java.
    ProxyEntry& entry = context->proxies[proxy.get()];
    if (entry.object) env->DeleteWeakGlobalRef(entry.object);
    entry = {proxy, env->NewWeakGlobalRef(made), handle};
    return made;
}

void ReleaseProxyHandle(JNIEnv* env, ProxyHandle* handle) {
    {
        std::lock_guard lock(context->proxyMutex);
        auto it = context->proxies.find(handle->key);
        // The entry may already belong to a newer Java proxy for the same listener. Then the
        // handles differ and the entry stays, while the old handle is still deleted.
        if (it != context->proxies.end() && it->second.handle == handle) {
            env->DeleteWeakGlobalRef(it->second.object);
            context->proxies.erase(it);
        }
    }
    // Stands outside the lock because it can drop the last reference to the JavaProxy, and a
    // subclass's destructor may itself lead back to proxyMutex.
    delete handle;
    liveProxyHandles.fetch_sub(1);
}

// Throws a Java exception of the class (or RuntimeException when that class is not found).
void ThrowJava(JNIEnv* env, const std::string& javaClass, const std::string& message) {
    jclass cls = nullptr;
    try {
        cls = LoadClass(env, javaClass);
    } catch (...) {
    }
    // A class that exists but is no Throwable, such as java.lang.String, cannot be thrown, so it
    // is replaced just like one that was not found.
    if (!cls || !env->IsAssignableFrom(cls, context->throwableClass)) {
        // Not a throwable class the app can see.
        cls = env->FindClass("java/lang/RuntimeException");
    }
    if (env->ExceptionCheck()) env->ExceptionClear();
    // An empty message is replaced by the class name asked for, which also shows when
    // RuntimeException stands in for that class.
    const std::string text = message.empty() && cls ? javaClass : message;
    // Just marks the exception as pending; Java sees it once the native method returns.
    env->ThrowNew(cls, text.c_str());
}

// Called by the Java proxies, with the handle ProxyObject passed to create in raw. A null method
// means that the Java proxy is done with it: the handle is deleted, and raw must not be used
// again.
jobject JNICALL Dispatch(JNIEnv* env, jclass, jlong raw, jstring method, jobjectArray args) {
    // A thread that comes from Java is attached already, so its env is stored directly and later
    // AttachedEnv calls skip AttachSlow. No detaching is set up for it.
    threadEnv = env;
    auto* handle = reinterpret_cast<ProxyHandle*>(static_cast<std::intptr_t>(raw));
    if (!method) {
        ReleaseProxyHandle(env, handle);
        return nullptr;
    }
    std::string name;
    try {
        name = ToUtf8(env, method);
        std::vector<JavaValue> values;
        // Java hands an invocation handler null rather than an empty array for a method without
        // parameters.
        const jsize n = args ? env->GetArrayLength(args) : 0;
        values.reserve(static_cast<std::size_t>(n));
        for (jsize i = 0; i < n; ++i) {
            jobject element = env->GetObjectArrayElement(args, i);
            Check(env);
            // Arguments arrive boxed in an Object[]: an int 5 comes as an Integer and leaves as a
            // 32-bit 5.
            values.push_back(FromBoxed(env, element));
            env->DeleteLocalRef(element);
        }
        // A disconnected proxy raises IllegalStateException here.
        JavaValue result = handle->proxy->Dispatch(name, values);
        return ToBoxed(env, result);
    } catch (const JavaException& e) {
        // A C++ exception must not leave a native method, so it is turned into a Java one. An
        // exception that is still pending is cleared first, or the class lookup in ThrowJava would
        // be invalid.
        if (env->ExceptionCheck()) env->ExceptionClear();
        ThrowJava(env, e.JavaClassName(), e.Detail());
    } catch (const std::exception& e) {
        if (env->ExceptionCheck()) env->ExceptionClear();
        ThrowJava(env, "java.lang.RuntimeException", handle->interfaceName + "." + name + ": " + e.what());
    } catch (...) {
        if (env->ExceptionCheck()) env->ExceptionClear();
        ThrowJava(env, "java.lang.RuntimeException", handle->interfaceName + "." + name + " failed");
    }
    // Reached after ThrowJava; Java raises the pending exception and ignores the null.
    return nullptr;
}

void JNICALL SendMessage(JNIEnv* env, jclass, jstring objectName, jstring method, jstring text) {
    threadEnv = env;
    try {
        const std::string object = ToUtf8(env, objectName), handler = ToUtf8(env, method), body = ToUtf8(env, text);
        // Loaded once, so the test and the call see the same runtime. Without one the message is
        // logged and dropped.
        if (JniAndroidRuntime* runtime = channelRuntime.load())
            runtime->SendMessageToScript(object, handler, body);
        else
            engine::debug::LogError("JniAndroidRuntime :: no runtime to deliver " + handler + " to '" + object + "'");
    } catch (const std::exception& e) {
        if (env->ExceptionCheck()) env->ExceptionClear();
        ThrowJava(env, "java.lang.RuntimeException", e.what());
    }
}

// ---- start-up --------------------------------------------------------------

void MakeContext(JNIEnv* env, jobject classLoader) {
    // Filled through c while context is still null, so the steps up to its assignment use
    // GlobalClass and MethodId, which do not need it.
    auto* c = new Context();
    LocalFrame frame(env, 32);
    c->classClass = GlobalClass(env, "java/lang/Class");
    c->throwableClass = GlobalClass(env, "java/lang/Throwable");
    c->stringClass = GlobalClass(env, "java/lang/String");
    c->objectClass = GlobalClass(env, "java/lang/Object");
    c->forName = MethodId(env, c->classClass, "forName",
                          "(Ljava/lang/String;ZLjava/lang/ClassLoader;)Ljava/lang/Class;", true);
    c->getName = MethodId(env, c->classClass, "getName", "()Ljava/lang/String;", false);
    c->getMessage = MethodId(env, c->throwableClass, "getMessage", "()Ljava/lang/String;", false);
    c->toString = MethodId(env, c->objectClass, "toString", "()Ljava/lang/String;", false);
    // One row per box class: the addresses to fill, and the names and signatures to look up. A
    // null in of marks a class that is unboxed but not created, as with Short, Byte and Character.
    struct Box {
        jclass* cls;
        const char* name;
        jmethodID* of;
        const char* ofSig;
        jmethodID* value;
        const char* valueName;
        const char* valueSig;
    };
    const Box boxes[] = {
        {&c->integerClass, "java/lang/Integer", &c->integerOf, "(I)Ljava/lang/Integer;", &c->intValue, "intValue",
         "()I"},
        {&c->longClass, "java/lang/Long", &c->longOf, "(J)Ljava/lang/Long;", &c->longValue, "longValue", "()J"},
        {&c->booleanClass, "java/lang/Boolean", &c->booleanOf, "(Z)Ljava/lang/Boolean;", &c->booleanValue,
         "booleanValue", "()Z"},
        {&c->floatClass, "java/lang/Float", &c->floatOf, "(F)Ljava/lang/Float;", &c->floatValue, "floatValue", "()F"},
        {&c->doubleClass, "java/lang/Double", &c->doubleOf, "(D)Ljava/lang/Double;", &c->doubleValue, "doubleValue",
         "()D"},
        {&c->shortClass, "java/lang/Short", nullptr, nullptr, &c->shortValue, "shortValue", "()S"},
        {&c->byteClass, "java/lang/Byte", nullptr, nullptr, &c->byteValue, "byteValue", "()B"},
        {&c->characterClass, "java/lang/Character", nullptr, nullptr, &c->charValue, "charValue", "()C"},
    };
    for (const auto& b : boxes) {
        *b.cls = GlobalClass(env, b.name);
        if (b.of) *b.of = MethodId(env, *b.cls, "valueOf", b.ofSig, true);
        *b.value = MethodId(env, *b.cls, b.valueName, b.valueSig, false);
    }
    c->byteArrayClass = GlobalClass(env, "[B");
    c->stringArrayClass = GlobalClass(env, "[Ljava/lang/String;");

    // CreateDesktop passes no loader; the system class loader then finds the classes on
    // java.class.path.
    if (!classLoader) {
        jclass loaderClass = env->FindClass("java/lang/ClassLoader");
        Check(env);
        jmethodID system = MethodId(env, loaderClass, "getSystemClassLoader", "()Ljava/lang/ClassLoader;", true);
        classLoader = env->CallStaticObjectMethod(loaderClass, system);
        Check(env);
    }
    c->loader = env->NewGlobalRef(classLoader);
    context = c;  // LoadClass below goes through it

    // The application's own classes have to come through its loader, which FindClass would miss on
    // a thread attached from native code.
    auto load = [&](const char* name) {
        jclass local = LoadClass(env, name);
        return static_cast<jclass>(env->NewGlobalRef(local));
    };
    c->handlerClass = load("com.velmora.interop.NativeInvocationHandler");
    c->membersClass = load("com.velmora.interop.Members");
    c->channelClass = load("com.velmora.interop.MessageChannel");
    // These signatures have to agree with the Java sources: a parameter changed there makes
    // start-up fail here with NoSuchMethodError, not later at a call.
    c->createProxy = MethodId(env, c->handlerClass, "create",
                              "(Ljava/lang/ClassLoader;Ljava/lang/String;J)Ljava/lang/Object;", true);
    c->findMember = MethodId(
        env, c->membersClass, "find",
        "(Ljava/lang/Class;Ljava/lang/String;Z[Ljava/lang/String;[Ljava/lang/Class;Ljava/lang/String;)"
        "Ljava/lang/reflect/Executable;",
        true);
    c->findField = MethodId(env, c->membersClass, "findField",
                            "(Ljava/lang/Class;Ljava/lang/String;Z)Ljava/lang/reflect/Field;", true);
    c->executableDescriptor = MethodId(env, c->membersClass, "descriptor",
                                       "(Ljava/lang/reflect/Executable;)Ljava/lang/String;", true);
    c->fieldDescriptor = MethodId(env, c->membersClass, "descriptor", "(Ljava/lang/reflect/Field;)Ljava/lang/String;",
                                  true);

    // Connects the native methods by pointer, so no exported function names are needed. The
    // signature fixes the parameters of Dispatch: J is the handle, then come the method name and
    // the boxed arguments.
    const JNINativeMethod dispatch[] = {
        {const_cast<char*>("dispatch"), const_cast<char*>("(JLjava/lang/String;[Ljava/lang/Object;)Ljava/lang/Object;"),
         reinterpret_cast<void*>(&Dispatch)}};
    const JNINativeMethod channel[] = {{const_cast<char*>("sendMessage"),
                                        const_cast<char*>("(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V"),
                                        reinterpret_cast<void*>(&SendMessage)}};
    if (env->RegisterNatives(c->handlerClass, dispatch, 1) != 0 ||
        env->RegisterNatives(c->channelClass, channel, 1) != 0)
        ThrowPending(env);
}

// Serialises starting the machine in CreateDesktop and making the context in the constructor. It
// is not recursive, so neither may be entered by a thread that already holds it.
std::mutex startMutex;

}  // namespace

JniAndroidRuntime& JniAndroidRuntime::InstallFromOnLoad(JavaVM* vm) {
    // Built on the first call; later calls return the same runtime and do not look at vm. It is
    // not deleted, so the returned reference stays valid.
    static JniAndroidRuntime* runtime = [vm] {
        processVm = vm;
        JNIEnv* env = AttachedEnv();
        // On the loading thread FindClass sees the application's classes.
        jclass anchor = env->FindClass("com/velmora/interop/NativeInvocationHandler");
        Check(env);
        jclass classClass = env->FindClass("java/lang/Class");
        Check(env);
        jmethodID getLoader = MethodId(env, classClass, "getClassLoader", "()Ljava/lang/ClassLoader;", false);
        // The loader of one of the interop classes is the application's; it is passed on so that
        // threads attached later can load application classes too.
        jobject loader = env->CallObjectMethod(anchor, getLoader);
        Check(env);
        auto* made = new JniAndroidRuntime(vm, loader);
        env->DeleteLocalRef(loader);
        env->DeleteLocalRef(anchor);
        return made;
    }();
    AndroidRuntime::SetCurrent(runtime);
    return *runtime;
}

std::unique_ptr<JniAndroidRuntime> JniAndroidRuntime::CreateDesktop(const DesktopOptions& options) {
    std::unique_lock lock(startMutex);
    // A machine that is already known is used as it is, and the options are not read.
    if (!processVm) {
        void* library = dlopen(options.jvmLibrary.c_str(), RTLD_NOW | RTLD_GLOBAL);
        if (!library)
            throw InvalidOperationException("The Java virtual machine could not be loaded: " + options.jvmLibrary);
        using Created = jint(JNICALL*)(JavaVM**, jsize, jsize*);
        using Create = jint(JNICALL*)(JavaVM**, void**, void*);
        auto created = reinterpret_cast<Created>(dlsym(library, "JNI_GetCreatedJavaVMs"));
        auto create = reinterpret_cast<Create>(dlsym(library, "JNI_CreateJavaVM"));
        if (!created || !create) throw InvalidOperationException("Not a Java virtual machine: " + options.jvmLibrary);
        JavaVM* vm = nullptr;
        jsize count = 0;
        // If another part of the process has already started a machine, that one is taken, and
        // class path and options have no effect.
        if (created(&vm, 1, &count) != JNI_OK || count == 0) {
            std::string classPath = "-Djava.class.path=";
            for (std::size_t i = 0; i < options.classPath.size(); ++i)
                classPath += (i ? ":" : "") + options.classPath[i];
            // Text files read as UTF-8, as on Android.
            std::vector<std::string> texts{classPath, "-Dfile.encoding=UTF-8"};
            texts.insert(texts.end(), options.vmOptions.begin(), options.vmOptions.end());
            std::vector<JavaVMOption> vmOptions(texts.size());
            // The options point into texts, which therefore has to be complete by now and to live
            // until create returns.
            for (std::size_t i = 0; i < texts.size(); ++i) vmOptions[i].optionString = texts[i].data();
            JavaVMInitArgs args{};
            args.version = JNI_VERSION_1_8;
            args.nOptions = static_cast<jint>(vmOptions.size());
            args.options = vmOptions.data();
            // An option the machine does not know makes the start fail instead of being skipped.
            args.ignoreUnrecognized = JNI_FALSE;
            JNIEnv* env = nullptr;
            // Creating the machine also attaches this thread, so AttachSlow later finds it
            // attached and does not count it.
            if (create(&vm, reinterpret_cast<void**>(&env), &args) != JNI_OK)
                throw InvalidOperationException("The Java virtual machine did not start.");
        }
        processVm = vm;
    }
    // The constructor locks startMutex itself and would block here otherwise.
    lock.unlock();
    return std::make_unique<JniAndroidRuntime>(processVm, nullptr);
}

JniAndroidRuntime::JniAndroidRuntime(JavaVM* vm, jobject classLoader) {
    if (!vm) throw ArgumentNullException("vm");
    {
        std::lock_guard lock(startMutex);
        // The context's references belong to one machine and mean nothing in another, so a
        // different vm is refused.
        if (processVm && processVm != vm) throw InvalidOperationException("One Java virtual machine per process.");
        processVm = vm;
        // The first runtime sets up the context; later ones share it, and their class loader is
        // not used.
        if (!context) MakeContext(AttachedEnv(), classLoader);
    }
    channelRuntime.store(this);
}

JniAndroidRuntime::~JniAndroidRuntime() {
    JniAndroidRuntime* self = this;
    // Clears the channel just when it still points here; a runtime made later keeps receiving the
    // messages.
    channelRuntime.compare_exchange_strong(self, nullptr);
}

std::shared_ptr<JavaClassRef> JniAndroidRuntime::FindClass(const std::string& className) {
    return std::make_shared<JniClassRef>(ClassByName(AttachedEnv(), className));
}

JavaVM* JniAndroidRuntime::Vm() const { return processVm; }

JNIEnv* JniAndroidRuntime::Env() { return AttachedEnv(); }

JavaObject JniAndroidRuntime::Wrap(jobject object) { return WrapLocal(AttachedEnv(), object); }

jobject JniAndroidRuntime::Unwrap(const JavaObject& object) {
    auto* own = dynamic_cast<JniObjectRef*>(object.Ref().get());
    // The result is borrowed: it stays valid until the handle is released, and the caller must not
    // delete it. Released handles and those of other runtimes give nullptr.
    return own && !own->IsReleased() ? own->Ref().Get() : nullptr;
}

std::size_t JniAndroidRuntime::LiveProxyHandles() { return liveProxyHandles.load(); }

std::size_t JniAndroidRuntime::AttachedThreads() { return attachedThreads.load(); }

}  // namespace velmora::platform::android_jni
