/*
 * Builds one shell command that has openssl write a key and a matching certificate into the
 * folder, then returns both paths once the files exist.
 */
#include "tls_certificate.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace velmora::testing {

SelfSignedCertificate SelfSignedCertificate::Create(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    SelfSignedCertificate c{folder / "loopback-cert.pem", folder / "loopback-key.pem"};
    // The paths come from the test's own temporary folder; quote them anyway.
    auto quote = [](const std::filesystem::path& p) {
        std::string out = "'";
        // Single quotes cannot be escaped inside single quotes, so each one closes, escapes and
        // reopens: a'b becomes 'a'\''b'.
        for (char ch : p.string()) out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
        return out + "'";
    };
    // The address is also a subjectAltName because TLS clients commonly match IPs there; -nodes
    // leaves the key without a passphrase.
    const std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
        " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
        quote(c.keyPath) + " -out " + quote(c.certPath) + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0 || !std::filesystem::exists(c.certPath) ||
        !std::filesystem::exists(c.keyPath))
        throw std::runtime_error("SelfSignedCertificate: openssl could not make the certificate");
    return c;
}

}  // namespace velmora::testing
