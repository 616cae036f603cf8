#pragma once
// A self-signed certificate for 127.0.0.1, made with the openssl command line
// into a folder of the test (PEM files).
#include <filesystem>

namespace velmora::testing {

struct SelfSignedCertificate {
    std::filesystem::path certPath;
    std::filesystem::path keyPath;

    // Throws std::runtime_error when the files cannot be made.
    static SelfSignedCertificate Create(const std::filesystem::path& folder);
};

}  // namespace velmora::testing
