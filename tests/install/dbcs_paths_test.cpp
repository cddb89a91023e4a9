// Paths in a double-byte ANSI code page (run with a Japanese locale: code page 932). The second
// byte of some characters is 0x5C, the backslash's code (ソ is 83 5C, 表 is 95 5C): a folder that
// ends in one keeps its name, and a chosen file's folder is split off at a real backslash.
#include <windows.h>
#include <commdlg.h>
#include <string.h>

#include "discovery/manual_location.h"
#include "tests/placement/placement_fixture.h"
#include "tests/support/import_slot.h"

namespace {

const char kSo[] = "\x83\x5C";      // ソ
const char kOmote[] = "\x95\x5C";   // 表

std::string chosenFile;
BOOL WINAPI ChooseFile(LPOPENFILENAMEA dialog) {
    strcpy(dialog->lpstrFile, chosenFile.c_str());
    return TRUE;
}

// Every case needs code page 932; without it the case cannot be made.
void RequireCodePage932() {
    REQUIRE_MESSAGE(GetACP() == 932, "the ANSI code page is ", GetACP(),
                    ": run with LANG=ja_JP.UTF-8 and that locale generated (scripts/setup.sh)");
}

}  // namespace

TEST_CASE("a folder whose last character ends in 0x5C keeps it; a real final backslash goes") {
    RequireCodePage932();
    ScratchFolder scratch("dbcs");
    const std::string sim = scratch.Make(std::string("FS") + kSo);
    REQUIRE(MakeFolders(sim + "\\Modules"));
    for (const std::string& registered : {sim, sim + "\\"}) {
        CAPTURE(registered.size());
        StageFixture stage(registered);
        CHECK(stage.target.folderLength == (int)sim.size());
        CHECK_BYTES(std::string(stage.target.workingPath, (size_t)stage.target.folderLength), sim);
        CHECK(PlaceModule(stage.target) == PlacementResult::Placed);
        CHECK_BYTES(std::string(stage.target.modulePath), sim + "\\Modules\\ZEPTAL.DLL");
        CheckPayloadFile(sim + "\\Modules\\ZEPTAL.DLL", PayloadFile("ZEPTAL.DLL"));
    }
}

TEST_CASE("the folder of a chosen file is cut at its last real backslash") {
    RequireCodePage932();
    struct Row { std::string file, folder; int row; };
    const Row rows[] = {
        {std::string("D:\\Games\\") + kOmote + "\\" + kSo + "FS9.EXE", std::string("D:\\Games\\") + kOmote, 0},
        {std::string("D:\\") + kSo + "\\FS2002.EXE", std::string("D:\\") + kSo, 2},
        {std::string("D:\\Flight") + kOmote + ".EXE", "D:", 7},
    };
    for (const Row& row : rows) {
        CAPTURE(row.folder);
        ResetInstallLog();
        ResetInstallRun();
        chosenFile = row.file;
        bool located = false;
        {
            SWAP_IMPORT(dialog, GetOpenFileNameA, 4, ChooseFile);
            located = LocateSimulatorManually(installRun.pathSlot, &installRun.foundMask, installRun.workingPath);
        }
        CHECK(located);
        CHECK(installRun.foundMask == 1u << row.row);
        CHECK_BYTES(std::string(installRun.pathSlot[row.row]), row.folder);
        CHECK_BYTES(std::string(installLog.text, (size_t)installLog.length),
                    std::string(expected::kAsking) + expected::UserPath(row.folder));
    }
}
