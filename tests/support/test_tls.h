// A throw-away certificate authority and a server certificate for 127.0.0.1, made fresh by
// the test, for loopback HTTPS fixtures (FixtureOptions) and the client's test CA option.
#pragma once

#include <filesystem>

namespace tw::test {

struct TestCertificates {
    std::filesystem::path ca_file;    // the authority's certificate (PEM): trust this
    std::filesystem::path cert_file;  // the server's certificate for 127.0.0.1 and localhost
    std::filesystem::path key_file;   // the server's private key
};

// Writes the three PEM files into `folder`. Throws std::runtime_error on failure.
TestCertificates make_test_certificates(const std::filesystem::path& folder);

}  // namespace tw::test
