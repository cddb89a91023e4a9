// Report boxes: caption, text, icon and whether a box opens, for every code in use with and
// without silent mode and label; the exit code of the last report; the Save menu that the first
// shown box gives the main window. A WH_CBT hook sees and closes each box in this process.
#include <stdlib.h>

#include <string>
#include <vector>

#include "install/install_log.h"
#include "shell/shell.h"
#include "tests/shell/main_window_fixture.h"
#include "tests/support/box_hook.h"
#include "tests/support/expected_log.h"
#include "tests/support/zeptal_doctest.h"

namespace {

const std::string kLabelCaption = expected::Caption("FS8");
const char* const kNoLabelCaption = expected::kReportCaption;

struct Code { int code; const char* text; };
const Code kCodes[] = {
    {0, "ZEPTAL.DLL version 3.999\rInstalled into FS8 okay!\r\rPlease see the \"ZEPTAL User Guide\"\rfile. It is in "
        "the FS Modules folder."},
    {-5, "Your current version of ZEPTAL is later!\rIt has not been overwritten"},
    {6, "Problem! Cannot place ZEPTAL.DLL into\rthe FS modules folder! The error reported by windows is:\r\rAccess "
        "denied.\r\rThe Modules folder is read only!"},
    {8, "Problem! My signature check fails on the installed ZEPTAL.DLL.\rPlease check that I am not listed as an "
        "\"untrusted publisher\"\rin Internet Explorer (Internet Options-Content-Publishers)."},
    {101, "Please re-run the Installer in your Administrator account\rand using \"Run As Administrator\"\r"
          "(a right-click option).\r\rAlso see this helpful Web page:\r\t\t\t\t\t https://example.invalid/help"},
};

void StartFresh(bool silent) {
    ResetInstallLog();
    silentMode = silent;
    diagnosticMode = false;
}

// What the main window looked like when each box was activated: an observer hook of its own,
// installed after the BoxHook so that it sees the box first and passes it on.
struct BoxMoment {
    bool menuPresent;
    bool mainEnabled;
    HWND owner;
    bool coversAfterResize;
};
std::vector<BoxMoment>* moments = nullptr;
const MainWindowFixture* observedMain = nullptr;
HHOOK observer = NULL;

LRESULT CALLBACK ObserveBox(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE && moments && observedMain) {
        HWND box = reinterpret_cast<HWND>(wParam);
        char name[16] = "";
        GetClassNameA(box, name, sizeof name);
        if (std::string(name) == "#32770") {
            HWND main = observedMain->window;
            // The user resizes the window while the box is open; the box's loop serves it.
            RECT r = {};
            GetWindowRect(main, &r);
            MoveWindow(main, r.left, r.top, 700 - 50 * static_cast<int>(moments->size()), 420, TRUE);
            moments->push_back({GetMenu(main) != NULL, IsWindowEnabled(main) != FALSE, GetWindow(box, GW_OWNER),
                                observedMain->LogViewCoversClient()});
        }
    }
    return CallNextHookEx(observer, code, wParam, lParam);
}

struct Observer {
    Observer(const MainWindowFixture& main, std::vector<BoxMoment>& seen) {
        moments = &seen;
        observedMain = &main;
        observer = SetWindowsHookExA(WH_CBT, ObserveBox, NULL, GetCurrentThreadId());
    }
    ~Observer() {
        UnhookWindowsHookEx(observer);
        moments = nullptr;
        observedMain = nullptr;
    }
};

}  // namespace

TEST_CASE("ShowReport: every code, with and without silent mode, with and without a label") {
    for (const Code& c : kCodes) {
        for (int silent = 0; silent < 2; ++silent) {
            for (int labelled = 0; labelled < 2; ++labelled) {
                CAPTURE(c.code);
                CAPTURE(silent);
                CAPTURE(labelled);
                StartFresh(silent != 0);
                const bool shown = c.code > 0 || !silent;
                BoxHook hook(shown ? "ok" : "");

                ShowReport(c.text, c.code, labelled ? "FS8" : NULL);

                CHECK(hook.Failure() == "");
                std::vector<RobotRecord> expected;
                if (shown)
                    expected.push_back(BoxRecord(labelled ? kLabelCaption : kNoLabelCaption, c.text,
                                                 c.code > 0 ? IconKind::Error : IconKind::Information, "OK", "OK"));
                CHECK(hook.Records() == expected);
                CHECK(ReportExitCode() == abs(c.code));
            }
        }
    }
    silentMode = false;
}

TEST_CASE("the longest label gives the longest labelled caption") {
    StartFresh(false);
    BoxHook hook("ok");
    ShowReport("text", -5, "Unknown");
    CHECK(hook.Records() ==
          std::vector<RobotRecord>{
              BoxRecord(expected::Caption("Unknown"), "text", IconKind::Information, "OK", "OK")});
    CHECK(ReportExitCode() == 5);
}

TEST_CASE("the exit code is that of the last report, not of the most severe one") {
    struct Sequence { bool silent; std::vector<int> codes; int exitCode; };
    const Sequence sequences[] = {
        {false, {6, 0}, 0},
        {true, {6, 0}, 0},     // the second box is suppressed, its code counts all the same
        {false, {101, -5}, 5},
        {true, {0, 8, -5}, 5},
        {false, {-5, 6}, 6},
        {false, {}, 0},
    };
    for (const Sequence& s : sequences) {
        CAPTURE(s.silent);
        CAPTURE(s.codes.size());
        StartFresh(s.silent);
        std::string script;
        for (int code : s.codes)
            if (code > 0 || !s.silent) script += "ok;";
        BoxHook hook(script);
        for (int code : s.codes) ShowReport("report", code, "FS9");
        CHECK(hook.Failure() == "");
        CHECK(ReportExitCode() == s.exitCode);
    }
    silentMode = false;
}

TEST_CASE("with the main window: the first shown box adds the one-item Save menu before it opens") {
    StartFresh(false);
    MainWindowFixture main;
    REQUIRE(main.window != NULL);
    REQUIRE(GetMenu(main.window) == NULL);
    std::vector<BoxMoment> seen;

    {
        BoxHook hook("ok; ok");
        Observer watch(main, seen);
        ShowReport(kCodes[0].text, 0, "FS9");
        HMENU menu = GetMenu(main.window);
        REQUIRE(menu != NULL);
        ShowReport(kCodes[2].text, 6, "FS9");
        CHECK(hook.Failure() == "");
        CHECK(hook.Records().size() == 2);
        CHECK(GetMenu(main.window) == menu);   // the second box adds no second menu
        CHECK(GetMenuItemCount(menu) == 1);
        char item[32] = "";
        GetMenuStringA(menu, 0, item, sizeof item, MF_BYPOSITION);
        CHECK(std::string(item) == "&Save as ...");
        CHECK(GetMenuItemID(menu, 0) == static_cast<UINT>(IDM_SAVE_LOG));
    }

    REQUIRE(seen.size() == 2);
    for (const BoxMoment& m : seen) {
        CHECK(m.menuPresent);          // the menu came before the box
        CHECK(m.mainEnabled);          // a box without owner leaves the main window usable
        CHECK(m.owner == NULL);
        CHECK(m.coversAfterResize);    // resized while the box is open, the view still fills it
    }
    CHECK(ReportExitCode() == 6);
}

TEST_CASE("with the main window in silent mode: information reports add no menu, problems do") {
    StartFresh(true);
    MainWindowFixture main;
    REQUIRE(main.window != NULL);
    {
        BoxHook hook("");
        ShowReport(kCodes[0].text, 0, "FS9");
        ShowReport(kCodes[1].text, -5, "FS9");
        CHECK(hook.Failure() == "");
        CHECK(hook.Records().empty());
    }
    CHECK(GetMenu(main.window) == NULL);
    CHECK(ReportExitCode() == 5);
    {
        BoxHook hook("ok");
        ShowReport(kCodes[3].text, 8, "FS9");
        CHECK(hook.Failure() == "");
        CHECK(hook.Records() ==
              std::vector<RobotRecord>{
                  BoxRecord(expected::Caption("FS9"), kCodes[3].text, IconKind::Error, "OK", "OK")});
    }
    CHECK(GetMenu(main.window) != NULL);
    CHECK(ReportExitCode() == 8);
    silentMode = false;
}
