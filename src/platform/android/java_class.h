#pragma once
// A handle to a Java class by name: static calls, static field reads and
// constructors. Opening a class the runtime does not know raises
// "java.lang.ClassNotFoundException: <name>". Copies share the handle;
// Dispose() releases it.
//
//   JavaClass locale("java.util.Locale");
//   JavaObject current = locale.CallStatic<JavaObject>("getDefault");
//   std::string language = current.Call<std::string>("getLanguage");
#include <memory>
#include <string>
#include <vector>

#include <velmora/platform/android/java_object.h>

namespace velmora::platform::android {

class AndroidRuntime;

// One reference to a Java class, as a runtime implements it. Any thread.
class JavaClassRef {
public:
    virtual ~JavaClassRef() = default;
    virtual const std::string& ClassName() const = 0;
    // Signatures as in JavaObjectRef (java_object.h).
    virtual JavaValue CallStatic(std::string_view method, std::string_view result, JavaArgs args) = 0;
    virtual JavaValue GetStatic(std::string_view field, std::string_view type) = 0;
    // The constructor whose parameters fit the arguments ("<init>", result "V").
    virtual JavaObject New(JavaArgs args) = 0;
    virtual void Release() = 0;
    virtual bool IsReleased() const = 0;
};

class JavaClass {
public:
    // Through AndroidRuntime::Current().
    explicit JavaClass(const std::string& className);
    JavaClass(AndroidRuntime& runtime, const std::string& className);

    const std::string& ClassName() const { return name_; }

    template <class T = void, class... Args>
    T CallStatic(const JavaMember& method, Args&&... args) const {
        const std::array<JavaValue, sizeof...(Args)> values{JavaValue(std::forward<Args>(args))...};
        JavaValue result = CallStaticValue(method.Name(), values, detail::ResultDescriptor<T>(method));
        return detail::ConvertResult<T>(result, name_, method.Name());
    }
    template <class T>
    T GetStatic(const JavaMember& field) const {
        return detail::ConvertResult<T>(GetStaticValue(field.Name(), detail::ResultDescriptor<T>(field)), name_,
                                        field.Name());
    }
    template <class... Args>
    JavaObject New(Args&&... args) const {
        const std::array<JavaValue, sizeof...(Args)> values{JavaValue(std::forward<Args>(args))...};
        return NewValue(values);
    }

    JavaValue CallStaticValue(std::string_view method, JavaArgs args, std::string_view result = kAnyResult) const;
    JavaValue GetStaticValue(std::string_view field, std::string_view type = kAnyResult) const;
    JavaObject NewValue(JavaArgs args) const;

    void Dispose();
    bool IsReleased() const { return ref_->IsReleased(); }

private:
    void CheckUsable(std::string_view member) const;
    std::string name_;
    std::shared_ptr<JavaClassRef> ref_;
};

}  // namespace velmora::platform::android
