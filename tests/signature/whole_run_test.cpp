// The root-fix fallback in a whole run of Install_ZEPTAL.exe of this build tree, the robot
// answering its boxes: a later, unsigned module kept in place fails its check, so the installer
// runs the root-fix program that it carries (the stand-in, which imports CRYPT32 by its bare name).
// A crypt32.dll that records its loading lies in Modules, beside where the program used to start;
// it is never loaded.
// Wine prefers its built-in CRYPT32 to a file that the search finds; for the root-fix program the
// test asks it for native-before-builtin, as Windows behaves.
#include <string>
#include <vector>

#include <windows.h>

#include "base/payload.h"
#include "tests/signature/signature_fixture.h"
#include "tests/support/expected_log.h"

using namespace expected;

namespace {

const char kEchoFs9[] = "EXE Path";
const unsigned long kNoSignature = 0x800B0100;   // TRUST_E_NOSIGNATURE: the later module carries none

// Runs the installer with no arguments from the test's current folder.
RobotRun RunInstallerWith(const std::string& script) {
    return RunWithRobot("\"" + InstallerExe() + "\"", "", RobotScript(script));
}

// <scratch>\FS2004 with a Modules folder holding the later, unsigned module (9.999), registered as
// FS9.
std::string LaterModuleInstallation(const ScratchFolder& dir) {
    const std::string fs9 = dir.Make("FS2004");
    dir.Make("FS2004\\Modules");
    const std::string later = ReadFileBytes(PathFromEnvironment("ZEPTAL_LATER_MODULE"));
    REQUIRE(later.size() > 0);
    REQUIRE(WriteFileBytes(ModulePath(fs9), later));
    REQUIRE(RegisterSimulator(HKEY_LOCAL_MACHINE, 1, fs9));
    return fs9;
}

// The whole log of a run over that installation, with the signature stage's lines.
std::string KeptLaterLog(const std::string& fs9, const std::string& signatureLines) {
    return std::string(kHeader) + DiscoveryLog({{1, MachineFound}}) + Banner("FS9") + Echo(kEchoFs9, fs9) +
           Probe(fs9, "9.999") + kKeptLine + Documents() + signatureLines + Completion(true);
}

// The root-fix program that this build carries (this executable links the same payload).
std::string CarriedRootFix() {
    Payload payload = LoadPayload(kRootFixResourceId, kRootFixResourceType);
    REQUIRE(payload.ok);
    return std::string(static_cast<const char*>(payload.data), payload.size);
}

}  // namespace

TEST_CASE("the planted crypt32.dll is one that the root-fix program loads when started from Modules") {
    // Without this the next test could not show anything.
    REQUIRE(!TestRootTrusted());
    ScratchFolder dir("signature-plant");
    const std::string modules = dir.Make("FS2004\\Modules");
    const std::string tool = JoinPath(modules, "GlobalSign Root.exe");
    REQUIRE(WriteFileBytes(tool, CarriedRootFix()));
    REQUIRE(WriteFileBytes(JoinPath(modules, "crypt32.dll"), FixtureBytes("plant/crypt32.dll")));
    FoundLibraryFirst foundFirst("crypt32", "GlobalSign Root.exe");

    // The plant refuses the store: the program ends with that error and the root is not added.
    // Started as the installer used to start it: from Modules, with Modules as its current folder.
    CHECK(RunProgram(tool, modules, CREATE_DEFAULT_ERROR_MODE) == static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CHECK(ReadFileBytes(JoinPath(modules, "crypt32.dll.loaded")) == tool);
    CHECK(!TestRootTrusted());
}

TEST_CASE("a whole run that falls back to the root-fix program: it starts from a private folder and loads no "
          "library planted in Modules") {
    REQUIRE(!TestRootTrusted());
    CleanRegistry registry;
    ScratchFolder dir("signature-run");
    const std::string fs9 = LaterModuleInstallation(dir);
    const std::string modules = JoinPath(fs9, "Modules");
    REQUIRE(WriteFileBytes(JoinPath(modules, "crypt32.dll"), FixtureBytes("plant/crypt32.dll")));
    FoundLibraryFirst foundFirst("crypt32", "GlobalSign Root.exe");
    const std::vector<std::string> tempBefore = FolderEntries(WindowsTemp());

    RobotRun run = RunInstallerWith("ok; ok");

    CHECK(run.failure == "");
    CHECK(run.exited);
    CHECK(run.exitCode == 8);
    CHECK(run.records == std::vector<RobotRecord>{KeptReport("FS9"), SignatureReport("FS9")});
    CHECK_BYTES(ReadFileBytes(JoinPath(modules, "ZEPTAL Install.log")),
                KeptLaterLog(fs9, SignatureFailed(kNoSignature)));
    // The program ran with the system's CRYPT32: it added the test root. The plant stayed unused.
    CHECK(TestRootTrusted());
    CHECK(!PathExists(JoinPath(modules, "crypt32.dll.loaded")));
    // Its copy in Modules is deleted; its private folder is gone.
    CHECK(FolderEntries(modules) ==
          std::vector<std::string>{"ZEPTAL Documents", "ZEPTAL Install.log", "ZEPTAL.DLL", "crypt32.dll"});
    CHECK(FolderEntries(WindowsTemp()) == tempBefore);
    RemoveTestRoot();
}
