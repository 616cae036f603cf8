#pragma once
// Relaxed atomic access to a plain integer that one thread writes and others
// read (the frame counter). std::atomic_ref does the same where the standard
// library has it; the compiler builtins work with every library we build on.
#include <type_traits>

namespace velmora {

template <typename T>
T RelaxedLoad(const T& value) {
    static_assert(std::is_integral_v<T>);
    return __atomic_load_n(&value, __ATOMIC_RELAXED);
}

template <typename T>
T RelaxedFetchAdd(T& value, T delta) {
    static_assert(std::is_integral_v<T>);
    return __atomic_fetch_add(&value, delta, __ATOMIC_RELAXED);
}

}  // namespace velmora
