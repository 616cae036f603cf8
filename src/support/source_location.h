#pragma once
// The calling function, captured as a default argument. std::source_location
// where the standard library has it; otherwise (clang 14 with libstdc++ 12,
// used for the fuzzers, and libc++ 14) the bare function name.
#include <version>

#if defined(__cpp_lib_source_location)
#include <source_location>
namespace velmora {
using SourceLocation = std::source_location;
// function_name() is the qualified name with its signature.
inline constexpr bool kSourceLocationQualifiedNames = true;
}
#else
namespace velmora {
struct SourceLocation {
    static constexpr SourceLocation current(const char* function = __builtin_FUNCTION()) noexcept {
        SourceLocation s;
        s.function_ = function;
        return s;
    }
    constexpr const char* function_name() const noexcept { return function_; }

private:
    const char* function_ = "";
};
// function_name() is the bare name: categories derived from it have no namespaces.
inline constexpr bool kSourceLocationQualifiedNames = false;
}  // namespace velmora
#endif
