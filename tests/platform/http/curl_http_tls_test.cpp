/*
 * Checks that the client verifies TLS servers, using a loopback server with a self-signed
 * certificate made for each test. With default options the handshake must fail; with that
 * certificate as the CA bundle it must succeed, but only for a host the certificate names.
 */
#include <gtest/gtest.h>

#include "http_test_util.h"
#include "loopback_server.h"
#include <velmora/platform/http/curl_http_client.h>
#include "temp_dir.h"
#include "tls_certificate.h"

namespace velmora::platform::http {
namespace {

using velmora::testing::AwaitBlocking;
using velmora::testing::LoopbackServer;
using velmora::testing::LoopbackServerOptions;
using velmora::testing::SelfSignedCertificate;
using velmora::testing::TempDir;

class CurlHttpTlsTest : public ::testing::Test {
protected:
    // Static, so the member initializer of server can call it without relying on a finished
    // fixture.
    static LoopbackServerOptions Tls(const SelfSignedCertificate& c) {
        LoopbackServerOptions o;
        o.tls = true;
        o.certPath = c.certPath.string();
        o.keyPath = c.keyPath.string();
        return o;
    }
    TempDir dir{"velmora-tls"};
    // The order of these members matters: the certificate files go into dir, and the server is
    // built from their paths.
    SelfSignedCertificate cert = SelfSignedCertificate::Create(dir.Path());
    LoopbackServer server{Tls(cert)};
};

TEST_F(CurlHttpTlsTest, SelfSignedServerFailsVerification) {
    server.On("GET", "/secret", 200, "should not arrive");
    CurlHttpClient client;
    auto r = AwaitBlocking(client.Get(server.Url("/secret")));
    EXPECT_EQ(r.error, HttpError::TlsFailure) << r.errorMessage;
    EXPECT_TRUE(r.body.empty());
    // The handshake fails before any request is sent, so the server has counted none.
    EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(CurlHttpTlsTest, TrustedCertificateAuthorityIsAccepted) {
    server.On("GET", "/secret", 200, "over tls");
    CurlHttpClientOptions options;
    // A self-signed certificate is its own issuer, so it can serve as the CA bundle.
    options.caBundlePath = cert.certPath.string();
    CurlHttpClient client(options);
    auto r = AwaitBlocking(client.Get(server.Url("/secret")));
    EXPECT_TRUE(r.IsSuccess()) << r.errorMessage;
    EXPECT_EQ(r.body, "over tls");

    // The same client still refuses a host name the certificate does not name.
    auto wrongName = AwaitBlocking(client.Get("https://localhost:" + std::to_string(server.Port()) + "/secret"));
    EXPECT_EQ(wrongName.error, HttpError::TlsFailure) << wrongName.errorMessage;
}

}  // namespace
}  // namespace velmora::platform::http
