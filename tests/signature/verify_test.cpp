// VerifyModuleSignature on real modules: signed by the expected publisher, by another one, not
// signed, changed after signing, and signed below a root that the machine does not trust; each
// placed as <folder>\Modules\ZEPTAL.DLL in a simulator folder whose path holds blanks, and named
// by its full path.
#include <string.h>

#include <windows.h>
#include <wintrust.h>

#include "signature/signature_check.h"
#include "tests/signature/signature_fixture.h"

TEST_CASE("the tampered fixture differs from the signed one in one byte only") {
    const std::string signedBytes = FixtureBytes("signed-a.dll");
    const std::string tampered = FixtureBytes("tampered.dll");
    REQUIRE(signedBytes.size() == tampered.size());
    size_t differing = 0;
    for (size_t i = 0; i < signedBytes.size(); ++i) differing += signedBytes[i] != tampered[i];
    CHECK(differing == 1);
}

TEST_CASE("VerifyModuleSignature: the trust services' verdict, then the signer's identity") {
    ResetInstallerState();
    // The SHA-1 row needs a machine that does not trust the test root yet.
    REQUIRE(!TestRootTrusted());
    struct Row {
        const char* module;
        LONG result;
        const char* what;
    };
    const Row rows[] = {
        {"signed-a.dll", 0, "signed by the expected publisher"},
        {"signed-b.dll", -6, "validly signed by another publisher"},
        {"unsigned.dll", static_cast<LONG>(TRUST_E_NOSIGNATURE), "no signature: the trust call's own status"},
        {"tampered.dll", static_cast<LONG>(TRUST_E_BAD_DIGEST), "changed after signing"},
        {"signed-sha1-root.dll", static_cast<LONG>(CERT_E_UNTRUSTEDROOT), "chain ends in a root not trusted here"},
    };
    SimulatorFolder sim;
    for (const Row& row : rows) {
        const std::string module = row.module, what = row.what;
        CAPTURE(module);
        CAPTURE(what);
        sim.PlaceModule(row.module);
        char modulePath[MAX_PATH];
        strcpy(modulePath, sim.Module().c_str());
        CHECK(VerifyModuleSignature(modulePath) == row.result);
        CHECK(std::string(modulePath) == sim.Module());   // the caller's text is left alone
    }
}

TEST_CASE("VerifyModuleSignature: the module named by its full path, wherever the current directory is") {
    // The Save-as dialog may run while a report box is open; the module checked is the one in
    // place, not a Modules\ZEPTAL.DLL below whatever folder is current.
    ResetInstallerState();
    SimulatorFolder sim;
    sim.PlaceModule("signed-a.dll");
    ScratchFolder other("signature-other");
    other.Make("Modules");
    REQUIRE(WriteFileBytes(other.Sub("Modules\\ZEPTAL.DLL"), FixtureBytes("unsigned.dll")));
    struct Row {
        const char* name;
        std::string current;
    };
    const Row rows[] = {
        {"another folder with an unsigned Modules\\ZEPTAL.DLL", other.Path()},
        {"a folder without Modules", sim.Modules()},
        {"the simulator folder", sim.Folder()},
    };
    for (const Row& row : rows) {
        const std::string name = row.name;
        CAPTURE(name);
        REQUIRE(SetCurrentDirectoryA(row.current.c_str()));
        CHECK(VerifyModuleSignature(sim.Module().c_str()) == 0);
    }
    REQUIRE(SetCurrentDirectoryA(sim.Folder().c_str()));
    sim.PlaceModule("unsigned.dll");
    REQUIRE(SetCurrentDirectoryA(other.Path().c_str()));
    REQUIRE(WriteFileBytes(other.Sub("Modules\\ZEPTAL.DLL"), FixtureBytes("signed-a.dll")));
    CHECK(VerifyModuleSignature(sim.Module().c_str()) == static_cast<LONG>(TRUST_E_NOSIGNATURE));
    REQUIRE(SetCurrentDirectoryA(sim.Folder().c_str()));
}

TEST_CASE("VerifyModuleSignature: a folder name beyond ASCII names the same file in UTF-16") {
    ResetInstallerState();
    const char name[] = "Simulateur \xE9t\xE9";   // "été" in the Western European code pages
    WCHAR probe[32];
    REQUIRE_MESSAGE(MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, -1, probe, 32) != 0, "code page ",
                    GetACP(), " has no character 0xE9: the case cannot be made here");
    ScratchFolder scratch("signature-ansi");
    const std::string folder = scratch.Make(name);
    scratch.Make(std::string(name) + "\\Modules");
    const std::string module = folder + "\\Modules\\ZEPTAL.DLL";
    REQUIRE(WriteFileBytes(module, FixtureBytes("signed-a.dll")));
    char previous[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, previous);
    REQUIRE(SetCurrentDirectoryA(folder.c_str()));
    CHECK(VerifyModuleSignature(module.c_str()) == 0);
    REQUIRE(WriteFileBytes(module, FixtureBytes("signed-b.dll")));
    CHECK(VerifyModuleSignature(module.c_str()) == -6);
    SetCurrentDirectoryA(previous);
}
