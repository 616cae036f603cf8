#pragma once
// The system's error hierarchy. Every error knows its full type name (used in
// log lines and messages) and may carry the error that caused it.
#include <exception>
#include <stdexcept>
#include <string>

namespace velmora {

class Exception : public std::runtime_error {
public:
    // To keep the cause, pass std::current_exception() from inside a catch block; the default null
    // means there is none.
    explicit Exception(const std::string& message, std::exception_ptr inner = nullptr)
        : std::runtime_error(message), inner_(std::move(inner)) {}
    // Virtual, so ToString prints the most derived name even through a reference to the base. A
    // subclass that does not override it reports its parent's name.
    virtual const char* TypeName() const noexcept { return "System.Exception"; }
    // Returns a copy, which stays valid after the exception is gone.
    const std::string Message() const { return what(); }
    std::exception_ptr InnerException() const noexcept { return inner_; }
    // "Type: message", followed by the inner errors, one per line.
    std::string ToString() const;

private:
    // Shared ownership of the cause: copying this exception copies the pointer, not the inner
    // error.
    std::exception_ptr inner_;
};

// Full text of any error: the system's own, a standard one, or unknown.
std::string DescribeException(std::exception_ptr e);
std::string DescribeException(const std::exception& e);

#define VELMORA_DECLARE_EXCEPTION(Name, Base, FullName)                               \
    class Name : public Base {                                                        \
    public:                                                                           \
        using Base::Base;                                                             \
        explicit Name(const std::string& message, std::exception_ptr inner = nullptr) \
            : Base(message, std::move(inner)) {}                                      \
        const char* TypeName() const noexcept override { return FullName; }           \
    };

// Written by hand rather than with the macro because it stores an extra field.
class ArgumentException : public Exception {
public:
    explicit ArgumentException(const std::string& message, std::exception_ptr inner = nullptr)
        : Exception(message, std::move(inner)) {}
    // The second argument selects the overload: a string names the parameter, an exception_ptr
    // gives the cause. One constructor call cannot set both.
    ArgumentException(const std::string& message, std::string paramName)
        : Exception(message), paramName_(std::move(paramName)) {}
    const char* TypeName() const noexcept override { return "System.ArgumentException"; }
    // Empty when the error was built without a parameter name; ToString does not print it.
    const std::string& ParamName() const noexcept { return paramName_; }

private:
    std::string paramName_;
};

// A base must be declared before the classes that derive from it. The base also sets what a catch
// covers: a handler for OperationCanceledException takes TaskCanceledException too, and one for
// IOException takes FileNotFoundException but not UnauthorizedAccessException.
VELMORA_DECLARE_EXCEPTION(ArgumentNullException, ArgumentException, "System.ArgumentNullException")
VELMORA_DECLARE_EXCEPTION(ArgumentOutOfRangeException, ArgumentException, "System.ArgumentOutOfRangeException")
VELMORA_DECLARE_EXCEPTION(InvalidOperationException, Exception, "System.InvalidOperationException")
VELMORA_DECLARE_EXCEPTION(ObjectDisposedException, InvalidOperationException, "System.ObjectDisposedException")
VELMORA_DECLARE_EXCEPTION(NotSupportedException, Exception, "System.NotSupportedException")
VELMORA_DECLARE_EXCEPTION(NotImplementedException, Exception, "System.NotImplementedException")
VELMORA_DECLARE_EXCEPTION(FormatException, Exception, "System.FormatException")
VELMORA_DECLARE_EXCEPTION(InvalidCastException, Exception, "System.InvalidCastException")
VELMORA_DECLARE_EXCEPTION(NullReferenceException, Exception, "System.NullReferenceException")
VELMORA_DECLARE_EXCEPTION(KeyNotFoundException, Exception, "System.Collections.Generic.KeyNotFoundException")
VELMORA_DECLARE_EXCEPTION(IndexOutOfRangeException, Exception, "System.IndexOutOfRangeException")
VELMORA_DECLARE_EXCEPTION(TimeoutException, Exception, "System.TimeoutException")
VELMORA_DECLARE_EXCEPTION(IOException, Exception, "System.IO.IOException")
VELMORA_DECLARE_EXCEPTION(FileNotFoundException, IOException, "System.IO.FileNotFoundException")
VELMORA_DECLARE_EXCEPTION(DirectoryNotFoundException, IOException, "System.IO.DirectoryNotFoundException")
VELMORA_DECLARE_EXCEPTION(PathTooLongException, IOException, "System.IO.PathTooLongException")
VELMORA_DECLARE_EXCEPTION(UnauthorizedAccessException, Exception, "System.UnauthorizedAccessException")
VELMORA_DECLARE_EXCEPTION(SecurityException, Exception, "System.Security.SecurityException")
VELMORA_DECLARE_EXCEPTION(OperationCanceledException, Exception, "System.OperationCanceledException")
VELMORA_DECLARE_EXCEPTION(TaskCanceledException, OperationCanceledException,
                          "System.Threading.Tasks.TaskCanceledException")
// Raised inside work whose thread is being torn down.
VELMORA_DECLARE_EXCEPTION(ThreadAbortException, Exception, "System.Threading.ThreadAbortException")
VELMORA_DECLARE_EXCEPTION(InvalidJsonFormatException, Exception, "Velmora.InvalidJsonFormatException")

}  // namespace velmora
