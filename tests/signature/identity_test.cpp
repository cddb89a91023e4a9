// CheckSignerIdentity on real certificates of the test PKI: each identity fixture differs from
// publisher A, the expected signer, in one respect only (tests/pki/README.md).
#include <string.h>

#include "signature/signature_check.h"
#include "tests/signature/signature_fixture.h"

namespace {

// The serial number as CERT_INFO holds it: least significant byte first.
std::string Serial(PCCERT_CONTEXT certificate) {
    const CRYPT_INTEGER_BLOB& serial = certificate->pCertInfo->SerialNumber;
    return std::string(reinterpret_cast<const char*>(serial.pbData), serial.cbData);
}

}  // namespace

TEST_CASE("the signer identity: serial length and prefix, issuer and publisher names compared exactly") {
    ResetInstallerState();
    struct Row {
        const char* certificate;
        bool matches;
        const char* differs;
    };
    const Row rows[] = {
        {"publisher-a.der", true, "nothing: the expected signer"},
        {"sha1/publisher-a.der", true, "its issuer signed it with SHA-1; serial prefix and names as expected"},
        {"identity/serial-tail.der", true, "only the last 7 of the 18 serial bytes"},
        {"identity/serial-17.der", false, "the serial has 17 bytes"},
        {"identity/serial-19.der", false, "the serial has 19 bytes"},
        {"identity/serial-first.der", false, "the first byte of the serial prefix"},
        {"identity/serial-last.der", false, "the 11th byte of the serial prefix"},
        {"identity/issuer-case.der", false, "the issuer name, in letter case only"},
        {"identity/issuer-long.der", false, "the issuer name, one character longer"},
        {"identity/issuer-short.der", false, "the issuer name, one character shorter"},
        {"identity/publisher-case.der", false, "the publisher name, in letter case only"},
        {"identity/publisher-long.der", false, "the publisher name, one character longer"},
        {"identity/publisher-short.der", false, "the publisher name, two characters shorter"},
        {"publisher-b.der", false, "the publisher: another name, another serial"},
    };
    Certificate expected("publisher-a.der");
    const std::string expectedSerial = Serial(expected.Get());
    REQUIRE(expectedSerial.size() == 18);

    for (const Row& row : rows) {
        const std::string certificateFile = row.certificate, differs = row.differs;
        CAPTURE(certificateFile);
        CAPTURE(differs);
        Certificate certificate(row.certificate);
        CHECK(CheckSignerIdentity(certificate.Get()) == row.matches);
    }

    // The row that passes with another serial does so only because the compared part agrees.
    Certificate tail("identity/serial-tail.der");
    const std::string tailSerial = Serial(tail.Get());
    REQUIRE(tailSerial.size() == 18);
    CHECK(tailSerial.compare(0, 11, expectedSerial, 0, 11) == 0);
    for (size_t i = 11; i < 18; ++i) {
        CAPTURE(i);
        CHECK(tailSerial[i] != expectedSerial[i]);
    }
}
