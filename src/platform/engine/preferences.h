#pragma once
// The persistent key-value preference store (integers, floats and texts).
// Set and Delete are visible at once; Save() makes the changes durable, and
// so does the engine when it shuts down. Types are distinct: reading a key
// with the getter of another type yields the default. Thread-safe; the
// engine uses it from the main thread.
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::platform::engine {

class Preferences {
public:
    virtual ~Preferences() = default;

    virtual void SetInt(std::string_view key, std::int32_t value) = 0;
    virtual std::int32_t GetInt(std::string_view key, std::int32_t defaultValue = 0) const = 0;
    virtual void SetFloat(std::string_view key, float value) = 0;
    virtual float GetFloat(std::string_view key, float defaultValue = 0.f) const = 0;
    virtual void SetString(std::string_view key, std::string_view value) = 0;
    virtual std::string GetString(std::string_view key, std::string_view defaultValue = "") const = 0;

    virtual bool HasKey(std::string_view key) const = 0;
    virtual void DeleteKey(std::string_view key) = 0;
    virtual void DeleteAll() = 0;

    // Writes all changes to disk. False (with a console error) when the
    // write failed; the changes are then kept for the next Save().
    virtual bool Save() = 0;
};

}  // namespace velmora::platform::engine
