// Windows XP to 11 from one binary: the typical install (FS9 registered, module installed, success
// report) under Wine set to Windows XP, 7 and 10. All succeed with the same log; the access grant
// on Modules, which Wine shows only as the folder's Unix group-write bit, comes on 7 and 10 alone.
#include <windows.h>
#include <stdio.h>

#include <string>

#include "tests/e2e/e2e_fixture.h"
#include "tests/shipping/wine_unix.h"
#include "tests/support/expected_log.h"
#include "tests/support/zeptal_doctest.h"

namespace {

// The Windows version that Wine reports to Install_ZEPTAL.exe (and to no other program), from
// construction to scope end.
class WineVersionForInstaller {
public:
    explicit WineVersionForInstaller(const char* version) {
        ok_ = SetRegistryString(HKEY_CURRENT_USER, kKey, "Version", version);
    }
    ~WineVersionForInstaller() { DeleteRegistryTree(HKEY_CURRENT_USER, kKey); }
    bool Ok() const { return ok_; }
    WineVersionForInstaller(const WineVersionForInstaller&) = delete;
    WineVersionForInstaller& operator=(const WineVersionForInstaller&) = delete;

private:
    static constexpr const char* kKey = "Software\\Wine\\AppDefaults\\Install_ZEPTAL.exe";
    bool ok_ = false;
};

struct VersionRow {
    const char* wineVersion;
    bool granted;   // Windows 6 and later
};
const VersionRow kRows[] = {{"winxp", false}, {"win7", true}, {"win10", true}};

}  // namespace

TEST_CASE("the typical install succeeds on Windows XP, 7 and 10; the access grant only from 6 on") {
    CleanRegistry registry;
    ScratchFolder dir("versions");
    // One installation folder for all runs, emptied in between, so that the logs compare whole.
    std::string fs9 = dir.Sub("FS2004");
    std::string modules = JoinPath(fs9, "Modules");
    REQUIRE(RegisterSimulator(HKEY_LOCAL_MACHINE, 1, fs9));
    const std::string log = std::string(expected::kHeader) + DiscoveryLog({{1, MachineFound}}) +
                            expected::Banner("FS9") + expected::Echo(kSimulatorKeys[1].valueName, fs9) +
                            expected::Probe(fs9, "") + expected::Placed(fs9) + expected::Documents() +
                            expected::SignatureGood() + expected::Completion(true);

    for (const VersionRow& row : kRows) {
        const std::string wineVersion = row.wineVersion;
        CAPTURE(wineVersion);
        REQUIRE(RemoveTree(fs9));
        REQUIRE(MakeFolders(modules));
        REQUIRE(SetUnixMode(modules, 0755, dir.Path()));
        WineVersionForInstaller version(row.wineVersion);
        REQUIRE(version.Ok());

        RobotRun run = RunInstaller("", "ok");

        CHECK(run.failure == "");
        CHECK(run.exited);
        CHECK(run.exitCode == 0);
        CHECK(run.records ==
              std::vector<RobotRecord>{expected::SuccessReport("FS9")});
        CHECK(PathExists(JoinPath(modules, "ZEPTAL.DLL")));
        CHECK(PathExists(JoinPath(modules, "ZEPTAL Documents\\ZEPTAL User Guide.pdf")));

        // The grant stage logs nothing, so the log is the same on every version.
        CHECK_BYTES(InstalledLog(fs9), log);

        int mode = UnixMode(modules, dir.Path());
        char octal[16];
        snprintf(octal, sizeof octal, "%o", unsigned(mode));
        const std::string modulesMode = octal;
        CAPTURE(modulesMode);
        REQUIRE(mode >= 0);
        CHECK(((mode & 020) != 0) == row.granted);
    }
}
