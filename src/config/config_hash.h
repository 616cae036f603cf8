#pragma once
// The build digest of the shipped "Core/config.json", defined by a source file
// that the build generates (velmora-tool config-hash --emit-cpp). Programs that
// compile it in hand it to ConfigTools::SetConfigHash at start-up.
namespace velmora::config {

struct ConfigHash {
    // 32 lowercase hexadecimal digits.
    static const char* const HashValue;
};

}  // namespace velmora::config
