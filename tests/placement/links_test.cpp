// Links below the installation folder, made for real on the Unix side: a second name (hard link)
// of a file elsewhere, standing where the installer replaces or removes a file, loses only that
// name; a documents folder or a Modules folder that is a link to a folder elsewhere is never
// written through. The file or folder elsewhere is checked byte for byte afterwards.
#include <string.h>

#include "base/whole_file.h"
#include "tests/placement/safety_fixture.h"
#include "tests/shipping/wine_unix.h"
#include "tests/support/box_hook.h"

namespace {

using namespace expected;

// Stage picks the one installer step a row drives; Afterwards picks what the linked name must hold
// once that step has run.
enum class Stage { Module, Documents, LogFile };
enum class Afterwards { Payload, Gone, Log };

// Runs one step against the fixture. The module and log steps check their own results here, while
// the documents step is judged only by what it leaves on disk.
void RunStage(Stage stage, StageFixture& fixture, const std::string& sim) {
    switch (stage) {
    case Stage::Module:
        CHECK(PlaceModule(fixture.target) == PlacementResult::Placed);
        break;
    case Stage::Documents:
        InstallDocuments(fixture.target);
        break;
    case Stage::LogFile:
        AppendLog("a line of this run\r\n");
        // The log file is named under sim's Modules folder, the same name one row links, so
        // writing the log meets the hard link.
        CHECK(WriteLogFile((sim + "\\Modules\\ZEPTAL Install.log").c_str()));
        break;
    }
}

}  // namespace

// Each row puts a hard link to a file elsewhere at a name the step writes or deletes. Afterwards
// the other file's bytes must match its snapshot and its link count must be back at 1, which holds
// only if the step dropped the name rather than writing through it.
TEST_CASE("a second name of a file elsewhere is replaced or removed as a name; the file elsewhere stays") {
    struct Row {
        const char* name;       // below the simulator folder
        Stage stage;
        Afterwards afterwards;
        // Null for rows whose name must be gone or hold the log.
        const char* payload;    // the payload that the name holds afterwards
    };
    const Row rows[] = {
        {"Modules\\ZEPTAL.DLL", Stage::Module, Afterwards::Payload, "ZEPTAL.DLL"},
        {"Modules\\ZEPTAL Documents\\ZEPTAL History.pdf", Stage::Documents, Afterwards::Payload, "ZEPTAL History.pdf"},
        {"Modules\\GlobalSign Root.exe", Stage::Documents, Afterwards::Payload, "GlobalSign Root.exe"},
        {"Modules\\ZEPTAL User Guide.pdf", Stage::Documents, Afterwards::Gone, nullptr},            // an old copy
        {"Modules\\ZEPTAL Documents\\ZEPTAL User Guide.doc", Stage::Documents, Afterwards::Gone, nullptr},
        {"Modules\\ZEPTAL Install.log", Stage::LogFile, Afterwards::Log, nullptr},
    };
    for (const Row& row : rows) {
        std::string name = row.name;
        CAPTURE(name);
        // A fresh scratch folder per row keeps one row's link and payload from reaching the next.
        ScratchFolder scratch("hard-link");
        std::string sim = scratch.Make("Sim");
        scratch.Make("Sim\\Modules\\ZEPTAL Documents");
        std::string elsewhere = JoinPath(scratch.Make("Elsewhere"), "precious.bin");
        REQUIRE(WriteFileBytes(elsewhere, "bytes that belong to another file"));
        // The snapshot is taken before the link exists, while the file still has its one name.
        Snapshot precious(elsewhere);
        std::string link = JoinPath(sim, row.name);
        MakeHardLink(elsewhere, link, scratch.Path());
        StageFixture fixture(sim);
        // Answered with an empty string; the check at the end requires that no box came up at all.
        BoxHook hook("");

        RunStage(row.stage, fixture, sim);

        precious.CheckUnchanged();
        CHECK(LinkCount(elsewhere) == 1);
        switch (row.afterwards) {
        case Afterwards::Payload:
            CheckPayloadFile(link, PayloadFile(row.payload));
            break;
        case Afterwards::Gone:
            CHECK_FALSE(PathExists(link));
            break;
        case Afterwards::Log:
            CHECK_BYTES(ReadFileBytes(link), StageFixture::Log());
            break;
        }
        CHECK(hook.Records().empty());
    }
}

// The link is refused and logged as a folder failure with kLinkRefused, and the document rows
// still follow it; every file in the linked folder keeps its bytes.
TEST_CASE("a documents folder that links elsewhere: refused as a folder that cannot be made") {
    ScratchFolder scratch("docs-link");
    std::string sim = scratch.Make("Sim");
    std::string modules = scratch.Make("Sim\\Modules");
    std::string elsewhere = scratch.Make("Elsewhere");
    REQUIRE(WriteFileBytes(JoinPath(elsewhere, "ZEPTAL History.pdf"), "someone else's history"));
    REQUIRE(WriteFileBytes(JoinPath(elsewhere, "ZEPTAL User Guide.doc"), "someone else's guide"));
    // Read before the link is made, so the final comparison covers the whole linked tree and not
    // only the two files written here.
    const std::string before = TreeContents(elsewhere);
    MakeFolderLink(elsewhere, JoinPath(modules, "ZEPTAL Documents"), scratch.Path());
    StageFixture fixture(sim);

    InstallDocuments(fixture.target);

    CHECK_BYTES(StageFixture::Log(), FolderFailed(kLinkRefused) + DocumentRows());
    CHECK_BYTES(TreeContents(elsewhere), before);
    CheckEveryPayload(modules, "");
}

// A plain file at the folder's name fails with ERROR_DIRECTORY instead of kLinkRefused, so the log
// tells the two refusals apart.
TEST_CASE("a file where the documents folder goes: refused as a folder that cannot be made, and left alone") {
    ScratchFolder scratch("docs-file");
    std::string sim = scratch.Make("Sim");
    std::string modules = scratch.Make("Sim\\Modules");
    const std::string standing = JoinPath(modules, "ZEPTAL Documents");
    REQUIRE(WriteFileBytes(standing, "a file of that name"));
    Snapshot file(standing);
    StageFixture fixture(sim);

    InstallDocuments(fixture.target);

    CHECK_BYTES(StageFixture::Log(), FolderFailed(ERROR_DIRECTORY) + DocumentRows());
    file.CheckUnchanged();
    CheckEveryPayload(modules, "", {});
}

TEST_CASE("a Modules folder that links elsewhere: the placement failure, nothing written, granted or stored there") {
    ScratchFolder scratch("modules-link");
    std::string sim = scratch.Make("FS2004");
    std::string elsewhere = scratch.Make("Elsewhere");
    // An older module fixture sits behind the link, so the probe reads through the link and logs
    // 3.980 before placement refuses.
    REQUIRE(WriteFileBytes(JoinPath(elsewhere, "ZEPTAL.DLL"), ReadFileBytes(VersionFixture("pv-3_98"))));
    const std::string before = TreeContents(elsewhere);
    MakeFolderLink(elsewhere, JoinPath(sim, "Modules"), scratch.Path());

    // Each subcase reruns the test case from its top, so the scratch folder and the link are made
    // anew and the final tree check runs once for each.
    SUBCASE("the stage") {
        StageFixture fixture(sim);
        BoxHook hook("ok");
        CHECK(PlaceModule(fixture.target) == PlacementResult::Failed);
        CHECK_BYTES(StageFixture::Log(), Probe(sim, "3.980") + PlaceFailed(sim, kLinkRefused));
        CHECK(hook.Records() == std::vector<RobotRecord>{PlaceFailedReport("FS9", kLinkRefused)});
        CHECK(ReportExitCode() == 6);
    }
    SUBCASE("a whole run: no grant, no documents, no log file through the link") {
        InProcessRun run;
        // The simulator is registered under HKEY_LOCAL_MACHINE so the full run finds it; the
        // failure must be followed directly by an unsuccessful completion, with no documents line
        // anywhere in the log.
        REQUIRE(RegisterSimulator(HKEY_LOCAL_MACHINE, 1, sim));
        BoxHook hook("ok");
        RunInstall();
        const std::string log = InProcessRun::Log();
        CHECK(log.find(Probe(sim, "3.980") + PlaceFailed(sim, kLinkRefused) + Completion(false)) != std::string::npos);
        CHECK(log.find("ZEPTAL Documents") == std::string::npos);
        CHECK(hook.Records() == std::vector<RobotRecord>{PlaceFailedReport("FS9", kLinkRefused)});
        CHECK(ReportExitCode() == 6);
    }
    CHECK_BYTES(TreeContents(elsewhere), before);
}

TEST_CASE("the Users grant never reaches a folder that Modules links to") {
    // Wine shows a write grant on a folder as its Unix group-write bit: the control folder gets
    // it, the folder behind the link does not.
    ScratchFolder scratch("grant-link");
    std::string linked = scratch.Make("Linked");
    std::string control = scratch.Make("Control");
    std::string elsewhere = scratch.Make("Elsewhere");
    scratch.Make("Control\\Modules");
    // Both folders start without group write, so 0775 afterwards can only come from the grant.
    REQUIRE(SetUnixMode(elsewhere, 0755, scratch.Path()));
    REQUIRE(SetUnixMode(control + "\\Modules", 0755, scratch.Path()));
    MakeFolderLink(elsewhere, JoinPath(linked, "Modules"), scratch.Path());

    StageFixture controlStage(control);
    GrantModulesAccess(controlStage.target);
    CHECK(UnixMode(control + "\\Modules", scratch.Path()) == 0775);

    // The same grant aimed at a simulator whose Modules is the link must leave the folder behind
    // it at 0755.
    StageFixture linkStage(linked);
    GrantModulesAccess(linkStage.target);
    CHECK(UnixMode(elsewhere, scratch.Path()) == 0755);
}
