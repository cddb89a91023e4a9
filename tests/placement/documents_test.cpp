// InstallDocuments against real folders on the prefix's C: drive. What only an unprivileged user
// meets for real (a read-only copy, a Modules folder that refuses new folders) is in
// unprivileged_test.cpp.
#include "tests/placement/placement_fixture.h"

#include <algorithm>

using namespace expected;

namespace {

// Modules exists unless a test asks otherwise, and the documents folder never does, so each test
// picks whether the stage creates it or finds it already there.
struct Installation {
    ScratchFolder sim;
    std::string modules;
    std::string documents;
    // Sub only forms the paths; MakeFolders creates them. Passing withModules false leaves the
    // simulator folder empty, which the no-Modules case relies on.
    explicit Installation(const char* tag, bool withModules = true)
        : sim(tag), modules(sim.Sub("Modules")), documents(sim.Sub("Modules\\ZEPTAL Documents")) {
        if (withModules) REQUIRE(MakeFolders(modules));
    }
    // Where the row's file belongs while the documents folder is usable.
    std::string Home(const ExpectedPayload& row) const {
        return JoinPath(row.inModules ? modules : documents, row.fileName);
    }
};

// The carried rows that belong in the documents folder, sorted to compare with FolderEntries. The
// row without a payload and the rows written directly in Modules are left out.
std::vector<std::string> CarriedDocumentNames() {
    std::vector<std::string> names;
    for (const ExpectedPayload& row : kExpectedPayloads)
        if (row.carried && !row.inModules) names.push_back(row.fileName);
    std::sort(names.begin(), names.end());
    return names;
}

void CheckInstalled(const Installation& inst) { CheckEveryPayload(inst.modules, inst.documents); }

// The first installation expects the stage to leave target.lastResource equal to this handle, and
// not null.
HGLOBAL LastRowResource() { return LoadPayload(125, "TUTDOC").loaded; }

}  // namespace

// Each row's payload must load exactly when the row is marked carried. A carried payload must also
// match its reference file byte for byte.
TEST_CASE("the installer carries every payload row but row 10") {
    for (const ExpectedPayload& row : kExpectedPayloads) {
        std::string fileName = row.fileName;
        CAPTURE(fileName);
        Payload payload = LoadPayload(row.id, row.type);
        CHECK(payload.ok == row.carried);
        if (row.carried) CHECK(std::string(static_cast<const char*>(payload.data), payload.size) == PayloadFile(row.fileName));
    }
}

TEST_CASE("first installation: folder created, every carried row written, the tool in Modules") {
    Installation inst("docs-first");
    StageFixture stage(inst.sim.Path());

    InstallDocuments(stage.target);

    // The folder-created line comes first, because Installation made only Modules.
    CHECK_BYTES(StageFixture::Log(), kFolderCreated + DocumentRows());
    CHECK(FolderEntries(inst.documents) == CarriedDocumentNames());
    // Modules holds only the tool and the documents folder: no stray or temporary file.
    CHECK(FolderEntries(inst.modules) == std::vector<std::string>{"GlobalSign Root.exe", "ZEPTAL Documents"});
    CheckInstalled(inst);
    CHECK(stage.target.lastResource == LastRowResource());
    CHECK(stage.target.lastResource != nullptr);
    CHECK(ReportExitCode() == 0);
}

TEST_CASE("a second run: the folder already exists and every file is replaced") {
    Installation inst("docs-second");
    {
        // The first fixture is scoped so it ends before the stale copies are put down and the
        // second run starts.
        StageFixture first(inst.sim.Path());
        InstallDocuments(first.target);
    }
    for (const ExpectedPayload& row : kExpectedPayloads)
        if (row.carried) PutStale(inst.Home(row), std::string("stale copy of ") + row.fileName);

    StageFixture stage(inst.sim.Path());
    InstallDocuments(stage.target);

    CHECK_BYTES(StageFixture::Log(), kFolderExists + DocumentRows());
    CHECK(FolderEntries(inst.documents) == CarriedDocumentNames());
    CheckInstalled(inst);
}

TEST_CASE("a hidden documents folder has its hidden bit cleared") {
    Installation inst("docs-hidden-folder");
    REQUIRE(MakeFolders(inst.documents));
    REQUIRE(SetAttributes(inst.documents, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN));
    // If the hidden bit did not stick, the check below would pass without proving anything, so the
    // test stops here.
    REQUIRE_MESSAGE((AttributesOf(inst.documents) & FILE_ATTRIBUTE_HIDDEN) != 0,
                    "the platform kept no hidden bit on the folder: the case cannot be made here");
    StageFixture stage(inst.sim.Path());
    InstallDocuments(stage.target);
    CHECK_BYTES(StageFixture::Log(), kFolderExists + DocumentRows());
    CHECK((AttributesOf(inst.documents) & FILE_ATTRIBUTE_HIDDEN) == 0);
}

TEST_CASE("old copies directly in Modules, read-only and hidden ones too, are deleted") {
    Installation inst("docs-old-copies");
    const DWORD kinds[] = {FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_HIDDEN,
                           FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN};
    int n = 0;
    for (const ExpectedPayload& row : kExpectedPayloads)
        if (row.carried) PutStale(JoinPath(inst.modules, row.fileName), "old copy", kinds[n++ % 4]);
    // Row 10 has no payload: its copy in Modules stays as it is.
    PutStale(JoinPath(inst.modules, kNotCarried), "old script file system", FILE_ATTRIBUTE_READONLY);
    Snapshot notCarried(JoinPath(inst.modules, kNotCarried));
    StageFixture stage(inst.sim.Path());

    InstallDocuments(stage.target);

    CHECK_BYTES(StageFixture::Log(), kFolderCreated + DocumentRows());
    // The old copies are gone; only the copy of the row without a payload stays beside the tool
    // and the documents folder.
    CHECK(FolderEntries(inst.modules) ==
          std::vector<std::string>{"GlobalSign Root.exe", kNotCarried, "ZEPTAL Documents"});
    CHECK(FolderEntries(inst.documents) == CarriedDocumentNames());
    CheckInstalled(inst);
    notCarried.CheckUnchanged();
}

TEST_CASE("\".doc\" files beside the new copies are deleted, those directly in Modules stay") {
    Installation inst("docs-doc-siblings");
    REQUIRE(MakeFolders(inst.documents));
    PutStale(JoinPath(inst.documents, "ZEPTAL User Guide.doc"), "old word file");
    PutStale(JoinPath(inst.documents, "Example script plugins.doc"), "old word file");
    PutStale(JoinPath(inst.documents, "Script File System.doc"), "not carried: stays");
    PutStale(JoinPath(inst.documents, kNotCarried), "old script file system");
    PutStale(JoinPath(inst.modules, "ZEPTAL User Guide.doc"), "stays in Modules");
    PutStale(JoinPath(inst.modules, "ZEPTAL History.doc"), "stays in Modules");
    // The tool is written in Modules, so its ".doc" sibling is the one beside it there.
    PutStale(JoinPath(inst.modules, "GlobalSign Root.doc"), "beside the tool");
    // These files must survive: a ".doc" not matching a carried document, the uncarried row's
    // file, and the ".doc" files directly in Modules that sit beside no new copy.
    Snapshot kept[] = {Snapshot(JoinPath(inst.documents, "Script File System.doc")),
                       Snapshot(JoinPath(inst.documents, kNotCarried)),
                       Snapshot(JoinPath(inst.modules, "ZEPTAL User Guide.doc")),
                       Snapshot(JoinPath(inst.modules, "ZEPTAL History.doc"))};
    StageFixture stage(inst.sim.Path());

    InstallDocuments(stage.target);

    CHECK_BYTES(StageFixture::Log(), kFolderExists + DocumentRows());
    std::vector<std::string> documents = CarriedDocumentNames();
    documents.push_back("Script File System.doc");
    documents.push_back(kNotCarried);
    std::sort(documents.begin(), documents.end());
    CHECK(FolderEntries(inst.documents) == documents);
    // "GlobalSign Root.doc" is missing from this list because it was deleted as the tool's
    // sibling.
    CHECK(FolderEntries(inst.modules) == std::vector<std::string>{"GlobalSign Root.exe", "ZEPTAL Documents",
                                                                   "ZEPTAL History.doc", "ZEPTAL User Guide.doc"});
    for (const Snapshot& s : kept) s.CheckUnchanged();
    CheckInstalled(inst);
}

TEST_CASE("no Modules folder: the folder error, then every row fails with the system's code and text") {
    Installation inst("docs-no-modules", false);
    StageFixture stage(inst.sim.Path());
    // The expected log embeds the system's text for this code, so an empty text would make the
    // check meaningless.
    REQUIRE(!SystemMessage(ERROR_PATH_NOT_FOUND).empty());
    std::vector<std::pair<std::string, DWORD>> failed;
    // Every row of the table is expected to fail with the same code, the row without a payload
    // included.
    for (const ExpectedPayload& row : kExpectedPayloads) failed.push_back({row.fileName, ERROR_PATH_NOT_FOUND});

    InstallDocuments(stage.target);

    CHECK_BYTES(StageFixture::Log(), FolderFailed(ERROR_PATH_NOT_FOUND) + DocumentRows(failed));
    // A failed run creates nothing in the simulator folder.
    CHECK(FolderEntries(inst.sim.Path()).empty());
    CHECK(ReportExitCode() == 0);   // the stage shows no box
}
