// The robot and the in-process box hook, tried on the stage: a stand-in that opens boxes and
// dialogs the way the installer does. What the robot records must be what the boxes showed, and
// what it answers must be what the stage receives.
#include <windows.h>
#include <commdlg.h>

#include "base/window_messages.h"
#include "tests/support/box_hook.h"
#include "tests/support/zeptal_doctest.h"

namespace {

std::string StageExe() { return PathFromEnvironment("ZEPTAL_STAGE"); }

struct StageRun {
    RobotRun run;
    std::string results;   // the stage's own account: what each box and dialog returned
};

// Runs the stage with script lines and plays the robot's steps against it.
StageRun RunStage(const ScratchFolder& dir, const std::string& stageScript, const std::string& steps) {
    std::string script = dir.Sub("stage.txt"), results = dir.Sub("results.txt");
    DeleteFileA(results.c_str());
    REQUIRE(WriteFileBytes(script, stageScript));
    StageRun out;
    out.run = RunWithRobot("\"" + StageExe() + "\" \"" + script + "\" \"" + results + "\"", dir.Path(),
                           RobotScript(steps));
    out.results = ReadFileBytes(results);
    return out;
}

const char kCaption[] = "ZEPTAL Installer: Found FS9";
const char kText[] = "ZEPTAL.DLL version 3.999\rInstalled into FS9 okay!\r\rPlease see the \"ZEPTAL User Guide\"";

}  // namespace

TEST_CASE("the robot records caption, text, icon and buttons of each box and presses the step's button") {
    struct Row {
        const char* style;   // MessageBoxA style, hex
        const char* step;
        IconKind icon;
        const char* buttons;
        const char* answer;
        int returned;        // what MessageBoxA returned to the stage
    };
    const Row rows[] = {
        {"10", "ok", IconKind::Error, "OK", "OK", IDOK},
        {"40", "ok", IconKind::Information, "OK", "OK", IDOK},
        {"24", "yes", IconKind::Question, "Yes No", "Yes", IDYES},
        {"24", "no", IconKind::Question, "Yes No", "No", IDNO},
        {"31", "cancel", IconKind::Warning, "OK Cancel", "Cancel", IDCANCEL},
        {"0", "ok", IconKind::None, "OK", "OK", IDOK},
    };
    ScratchFolder dir("robot-boxes");
    std::string stageScript, steps, results;
    std::vector<RobotRecord> expected;
    for (const Row& r : rows) {
        stageScript += std::string("box ") + r.style + " " + kCaption + "|" + EscapeText(kText) + "\n";
        steps += std::string(r.step) + "\n";
        expected.push_back(BoxRecord(kCaption, kText, r.icon, r.buttons, r.answer));
        results += "box " + std::to_string(r.returned) + "\r\n";
    }
    stageScript += "exit 7\n";

    StageRun s = RunStage(dir, stageScript, steps);
    CHECK(s.run.failure == "");
    CHECK(s.run.records == expected);
    CHECK_BYTES(s.results, results);
    CHECK(s.run.exited);
    CHECK(s.run.exitCode == 7);
}

TEST_CASE("the robot opens a file in the open dialog, sees the name offered again, and cancels") {
    ScratchFolder dir("robot-open");
    std::string exe = dir.Make("Games\\FS2004") + "\\FS9.EXE";
    REQUIRE(WriteFileBytes(exe, "MZ"));
    const char title[] = "FS2004 not found! Please locate and 'open' FS9.EXE:";
    StageRun s = RunStage(dir, std::string("open ") + title + "\nopen " + title + "\n",
                          "open " + exe + "\ncancel\n");
    CHECK(s.run.failure == "");
    CHECK(s.run.records == std::vector<RobotRecord>{DialogRecord(title, "", "open " + exe),
                                                    DialogRecord(title, "FS9.EXE", "Cancel")});
    CHECK_BYTES(s.results, "open " + exe + "\r\nopen cancelled\r\n");
    CHECK(s.run.exitCode == 0);
}

TEST_CASE("the robot saves through the main window's menu command while a box stays open") {
    ScratchFolder dir("robot-save");
    std::string saved = dir.Sub("saved log.LOG");
    const char box[] = "box 40 ZEPTAL Installer: Found FS9|done\n";

    SUBCASE("a new file") {
        StageRun s = RunStage(dir, box, "save " + saved + "\nok\n");
        CHECK(s.run.failure == "");
        CHECK(s.run.records ==
              std::vector<RobotRecord>{BoxRecord(kCaption, "done", IconKind::Information, "OK", "OK"),
                                       DialogRecord("Save this ZEPTAL Installer log", "", "save " + saved)});
        CHECK_BYTES(s.results, "save " + saved + "\r\nbox 1\r\n");
        CHECK_BYTES(ReadFileBytes(saved), "stage log\r\n");
    }
    SUBCASE("over an existing file: the overwrite prompt is a box of its own, answered by the next step") {
        REQUIRE(WriteFileBytes(saved, "older and longer content"));
        StageRun s = RunStage(dir, box, "save " + saved + "\nyes\nok\n");
        CHECK(s.run.failure == "");
        REQUIRE(s.run.records.size() == 3);
        CHECK(s.run.records[0] == BoxRecord(kCaption, "done", IconKind::Information, "OK", "OK"));
        CHECK(s.run.records[1] == DialogRecord("Save this ZEPTAL Installer log", "", "save " + saved));
        CHECK(s.run.records[2].kind == RobotRecord::Box);   // its wording is the system's own
        CHECK(s.run.records[2].buttons == "Yes No");
        CHECK(s.run.records[2].answer == "Yes");
        CHECK_BYTES(s.results, "save " + saved + "\r\nbox 1\r\n");
        CHECK_BYTES(ReadFileBytes(saved), "stage log\r\n");
    }
}

TEST_CASE("windows that the script does not expect are recorded, closed and reported") {
    ScratchFolder dir("robot-unexpected");
    struct Row { const char* name; const char* stage; const char* steps; const char* failure; const char* results; };
    const Row rows[] = {
        {"a box after the last step", "box 24 A|first\nbox 24 B|second\n", "yes",
         "unexpected box: B", "box 6\r\nbox 7\r\n"},
        {"a box where the open dialog was expected", "box 10 A|first\n", "open C:\\x.exe",
         "step 'open C:\\x.exe' found the box 'A'", "box 1\r\n"},
        {"a dialog where a box was expected", "open Locate\n", "ok",
         "step 'ok' found the dialog 'Locate'", "open cancelled\r\n"},
        {"a button the box does not have", "box 40 A|first\n", "yes",
         "step 'yes': the box 'A' has no Yes button", "box 1\r\n"},
        {"a step that no window meets", "exit 3\n", "ok",
         "the process ended before step 'ok'", ""},
    };
    for (const Row& r : rows) {
        std::string row = r.name;
        CAPTURE(row);
        StageRun s = RunStage(dir, r.stage, r.steps);
        CHECK(s.run.failure == r.failure);
        CHECK(s.run.exited);
        CHECK_BYTES(s.results, r.results);
        for (const RobotRecord& rec : s.run.records) CHECK(rec.answer != "");
    }
}

TEST_CASE("robot.exe plays a script file and writes the record file") {
    ScratchFolder dir("robot-exe");
    std::string stageScript = dir.Sub("stage.txt"), results = dir.Sub("results.txt");
    std::string script = dir.Sub("steps.txt"), record = dir.Sub("record.txt");
    REQUIRE(WriteFileBytes(stageScript, "box 10 ZEPTAL Installer for FS2004 and before|a\\rb\\tc\nexit 101\n"));
    REQUIRE(WriteFileBytes(script, "# answers\nok\nwait-exit\n"));
    std::string robotLine = "\"" + RobotExe() + "\" --run \"" + StageExe() + "\" \"" + stageScript + "\" \"" +
                            results + "\" --script \"" + script + "\" --record \"" + record + "\"";
    RobotRun outer = RunWithRobot(robotLine, dir.Path(), {});
    CHECK(outer.failure == "");
    CHECK(outer.exitCode == 101);   // the stage's exit code, passed on
    CHECK_BYTES(ReadFileBytes(record),
                "box\n"
                "  caption: ZEPTAL Installer for FS2004 and before\n"
                "  text: a\\rb\\tc\n"
                "  icon: error\n"
                "  buttons: OK\n"
                "  answer: OK\n"
                "exit: 101\n");
}

TEST_CASE("record texts: escapes are undone exactly, paths stay readable") {
    const char* rows[] = {"C:\\Games\\FS2004\\Modules", "a\rb\nc\td", "C:\\root\\next", "end\\", "\\\\server\\x",
                          "tab\\\t", "\x01\x7F"};
    for (const char* raw : rows) {
        std::string row = EscapeText(raw);
        CAPTURE(row);
        CHECK_BYTES(UnescapeText(EscapeText(raw)), raw);
    }
    CHECK(EscapeText("C:\\Games\\FS2004\\Modules") == "C:\\Games\\FS2004\\Modules");
    CHECK(EscapeText("C:\\root") == "C:\\\\root");
}

// ---- the in-process hook ------------------------------------------------------------------

namespace {

std::string savedPath;
char saveName[260];

LRESULT CALLBACK SaveWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND && LOWORD(wParam) == IDM_SAVE_LOG) {
        OPENFILENAMEA ofn = {};
        ofn.lStructSize = sizeof(ofn);
        ofn.hwndOwner = window;
        ofn.lpstrFile = saveName;
        ofn.nMaxFile = sizeof(saveName);
        ofn.lpstrTitle = "Save this ZEPTAL Installer log";
        ofn.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT;
        if (GetSaveFileNameA(&ofn)) savedPath = saveName;
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

TEST_CASE("the box hook records this thread's boxes by icon handle and answers them") {
    struct Row { UINT style; const char* step; IconKind icon; const char* buttons; const char* answer; int returned; };
    const Row rows[] = {
        {MB_OK | MB_ICONERROR, "ok", IconKind::Error, "OK", "OK", IDOK},
        {MB_OK | MB_ICONINFORMATION, "ok", IconKind::Information, "OK", "OK", IDOK},
        {MB_YESNO | MB_ICONQUESTION, "no", IconKind::Question, "Yes No", "No", IDNO},
        {MB_YESNO | MB_ICONQUESTION, "yes", IconKind::Question, "Yes No", "Yes", IDYES},
        {MB_OKCANCEL | MB_ICONWARNING, "cancel", IconKind::Warning, "OK Cancel", "Cancel", IDCANCEL},
        {MB_OK, "ok", IconKind::None, "OK", "OK", IDOK},
    };
    for (const Row& r : rows) {
        std::string row = std::string(r.step) + " " + IconKindName(r.icon);
        CAPTURE(row);
        BoxHook hook(r.step);
        CHECK(MessageBoxA(NULL, "line 1\rline 2", "ZEPTAL Installer for FS9 and earlier", r.style) == r.returned);
        CHECK(hook.Records() == std::vector<RobotRecord>{BoxRecord("ZEPTAL Installer for FS9 and earlier",
                                                                   "line 1\rline 2", r.icon, r.buttons, r.answer)});
        CHECK(hook.Failure() == "");
    }
}

TEST_CASE("the box hook answers this thread's file dialogs and saves from an open box") {
    ScratchFolder dir("hook-dialogs");
    std::string exe = dir.Make("CFS2") + "\\CFS2.EXE";
    REQUIRE(WriteFileBytes(exe, "MZ"));

    SUBCASE("open, then cancel") {
        char name[260] = "";
        OPENFILENAMEA ofn = {};
        ofn.lStructSize = sizeof(ofn);
        ofn.lpstrFile = name;
        ofn.nMaxFile = 259;
        ofn.lpstrTitle = "Locate";
        ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
        BoxHook hook("open " + exe + "; cancel");
        CHECK(GetOpenFileNameA(&ofn));
        CHECK(std::string(name) == exe);
        CHECK_FALSE(GetOpenFileNameA(&ofn));
        CHECK(hook.Records() == std::vector<RobotRecord>{DialogRecord("Locate", "", "open " + exe),
                                                         DialogRecord("Locate", "CFS2.EXE", "Cancel")});
        CHECK(hook.Failure() == "");
    }
    SUBCASE("save through the Install_ZEPTAL window while a box is open") {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = SaveWindowProc;
        wc.hInstance = GetModuleHandleA(NULL);
        wc.lpszClassName = kMainWindowClass;
        RegisterClassA(&wc);
        HWND main = CreateWindowExA(0, kMainWindowClass, "Installer for ZEPTAL", WS_OVERLAPPEDWINDOW, 0, 0, 400,
                                    300, NULL, NULL, wc.hInstance, NULL);
        REQUIRE(main != NULL);
        std::string target = dir.Sub("saved.log");
        savedPath.clear();
        {
            BoxHook hook("save " + target + "; ok");
            CHECK(MessageBoxA(NULL, "done", "ZEPTAL Installer: Found CFS2", MB_OK | MB_ICONINFORMATION) == IDOK);
            CHECK(hook.Records() ==
                  std::vector<RobotRecord>{BoxRecord("ZEPTAL Installer: Found CFS2", "done", IconKind::Information, "OK", "OK"),
                                           DialogRecord("Save this ZEPTAL Installer log", "", "save " + target)});
            CHECK(hook.Failure() == "");
        }
        CHECK(savedPath == target);
        DestroyWindow(main);
        UnregisterClassA(kMainWindowClass, wc.hInstance);
    }
}

TEST_CASE("the box hook closes and reports a box that no step expects, with the robot's words") {
    struct Row { const char* steps; UINT style; const char* buttons; int returned; const char* failure; };
    const Row rows[] = {
        {"", MB_YESNO, "Yes No", IDNO, "unexpected box: surprise"},
        {"yes", MB_OK, "OK", IDOK, "step 'yes': the box 'surprise' has no Yes button"},
        {"open C:\\x.exe", MB_OKCANCEL, "OK Cancel", IDCANCEL, "step 'open C:\\x.exe' found the box 'surprise'"},
    };
    for (const Row& r : rows) {
        std::string steps = r.steps;
        CAPTURE(steps);
        BoxHook hook(r.steps);
        CHECK(MessageBoxA(NULL, "?", "surprise", r.style | MB_ICONQUESTION) == r.returned);
        CHECK(hook.Records() == std::vector<RobotRecord>{BoxRecord("surprise", "?", IconKind::Question, r.buttons,
                                                                   "closed: unexpected")});
        CHECK(hook.Failure() == r.failure);
    }
}
