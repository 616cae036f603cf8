#pragma once
// The enclosing function's name as the compiler spells it, for tests that
// feed real call sites to the logger: std::source_location where the standard
// library has it, __PRETTY_FUNCTION__ otherwise (libc++ 14).
#include <version>

#if defined(__cpp_lib_source_location)
#include <source_location>
#define VELMORA_TEST_FUNCTION_NAME() std::source_location::current().function_name()
#else
#define VELMORA_TEST_FUNCTION_NAME() __PRETTY_FUNCTION__
#endif
