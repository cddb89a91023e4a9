// The shipped root-fix program (the stand-in that the build carries as resource 120) started by
// the signature stage for a module whose chain ends in a root that the machine does not trust:
// the program adds the root to the machine's Root store while the installer waits.
#include <windows.h>
#include <wintrust.h>

#include "discovery/simulator_table.h"
#include "install/install_log.h"
#include "placement/placement.h"
#include "shell/shell.h"
#include "signature/signature_check.h"
#include "tests/signature/signature_fixture.h"
#include "tests/support/box_hook.h"

TEST_CASE("the shipped root-fix program adds the root while the installer waits") {
    ResetInstallerState();
    REQUIRE(!TestRootTrusted());
    SimulatorFolder sim;
    sim.PlaceModule("signed-sha1-root.dll");
    Payload tool = LoadPayload(kRootFixResourceId, "GLOBALSIGN");   // as the documents stage writes it
    REQUIRE(tool.ok);
    sim.PlaceTool(std::string(static_cast<const char*>(tool.data), tool.size));
    REQUIRE(VerifyModuleSignature(sim.Module().c_str()) == static_cast<LONG>(CERT_E_UNTRUSTEDROOT));

    InstallTarget target = sim.Target(1, OutcomePlaced);
    std::vector<RobotRecord> boxes;
    {
        BoxHook hook(RunningUnderWine() ? "ok" : "");
        CheckInstalledModule(target);
        boxes = hook.Records();
    }
    const std::string log = LogText();
    REQUIRE(WaitForProgramsBelow(sim.Root(), 30000));
    CHECK(TestRootTrusted());   // the program did its work

    // Windows' chain engine notices the changed Root store and trusts the root at the second
    // verification: the module checks out okay.
    CHECK_WINE_GAP(log == std::string(kTryingLine) + kOkayLine + kDeletedLine,
                   "a process keeps the Root store it loaded; a root added meanwhile counts only in processes "
                   "started later, so the second verification fails as the first did");
    if (RunningUnderWine()) {
        // The gap as it shows: the failure stands and is reported.
        CHECK_BYTES(log, std::string(kTryingLine) + ProblemLine(static_cast<LONG>(CERT_E_UNTRUSTEDROOT)) + kDeletedLine);
        CHECK(boxes == std::vector<RobotRecord>{Report8(SimulatorTable[1].label)});
        CHECK(target.outcome == OutcomeKeptOrUnverified);
        CHECK(ReportExitCode() == 8);
    } else {
        CHECK(boxes.empty());
        CHECK(target.outcome == OutcomePlaced);
        CHECK(ReportExitCode() == 0);
    }
    RemoveTestRoot();
    CHECK(!TestRootTrusted());
}
