// The log view follows the log: after every refresh it holds the log's text byte for byte, whether
// the refresh added the new lines or gave the view the whole text again (a restart of the log, a
// log cut at its capacity, a view handed over anew); through a whole install run, past the edit
// control's default text limit, and whatever the user selected in the view between refreshes.
#include <string>
#include <vector>

#include "install/install_log.h"
#include "install/install_run.h"
#include "shell/shell.h"
#include "tests/discovery/simulator_registry.h"
#include "tests/shell/main_window_fixture.h"
#include "tests/support/box_hook.h"
#include "tests/support/expected_log.h"
#include "tests/support/in_process_run.h"
#include "tests/support/zeptal_doctest.h"

namespace {

// kLogCapacity - 1 text bytes at most.
const int kMaxText = kLogCapacity - 1;
const DWORD kLogViewStyle = 0x50B008C4;

std::string LogText() { return std::string(installLog.text, installLog.length); }

// The view's whole text, read into a buffer of the log's capacity.
std::string ViewText(HWND view) {
    std::string text(kLogCapacity, '\0');
    LRESULT copied = SendMessageA(view, WM_GETTEXT, kLogCapacity, reinterpret_cast<LPARAM>(&text[0]));
    text.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
    return text;
}

// Watches one edit control for the life of the guard. A refresh ends its change of the text with
// WM_VSCROLL / SB_BOTTOM, then WM_HSCROLL / SB_LEFT: at the first the view's text is compared with
// the log. With `userSelects`, after the second the user selects the first characters and scrolls
// to the top, as they may between two refreshes while a report box is open.
class RefreshWatch {
public:
    explicit RefreshWatch(HWND view, bool userSelects = false) : view_(view), userSelects_(userSelects) {
        SetPropA(view_, kProp, this);
        original_ = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(view_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RefreshWatch::Proc)));
    }
    ~RefreshWatch() {
        if (!IsWindow(view_)) return;
        SetWindowLongPtrA(view_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original_));
        RemovePropA(view_, kProp);
    }
    int Refreshes() const { return refreshes_; }
    // Where the first refresh whose view differed from the log differed; "" when none did.
    const std::string& Mismatch() const { return mismatch_; }
    RefreshWatch(const RefreshWatch&) = delete;
    RefreshWatch& operator=(const RefreshWatch&) = delete;

private:
    static constexpr const char* kProp = "zeptal.refresh-watch";

    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        RefreshWatch* self = static_cast<RefreshWatch*>(GetPropA(window, kProp));
        if (message == WM_VSCROLL && LOWORD(wParam) == SB_BOTTOM) self->Check();
        LRESULT result = CallWindowProcA(self->original_, window, message, wParam, lParam);
        if (message == WM_HSCROLL && LOWORD(wParam) == SB_LEFT && self->userSelects_) {
            CallWindowProcA(self->original_, window, EM_SETSEL, 0, 5);
            CallWindowProcA(self->original_, window, WM_VSCROLL, SB_TOP, 0);
        }
        return result;
    }

    void Check() {
        ++refreshes_;
        std::string shown = ViewText(view_);
        std::string log = LogText();
        if (shown != log && mismatch_.empty())
            mismatch_ = "refresh " + std::to_string(refreshes_) + " (log " + std::to_string(log.size()) +
                        " bytes, view " + std::to_string(shown.size()) + "): " + FirstDifference(shown, log);
    }

    HWND view_;
    bool userSelects_;
    WNDPROC original_ = nullptr;
    int refreshes_ = 0;
    std::string mismatch_;
};

// A main window of its own, made on an empty log, whose log view is watched at every refresh.
struct WatchedLogView {
    bool logReset = (ResetInstallLog(), true);   // before the window: a reset lets go of the views
    MainWindowFixture main;
    RefreshWatch watch{main.LogView()};
    HWND View() const { return main.LogView(); }
};

// A line of `bytes` bytes with its line break, numbered so that no two are alike.
std::string NumberedLine(int number, int bytes) {
    std::string line = "Line " + std::to_string(number) + " ";
    line.resize(bytes - 2, static_cast<char>('a' + number % 26));
    return line + "\r\n";
}

// The lines of one installation found in the registry whose empty Modules folder takes the module.
std::string Installation(int row, const std::string& folder) {
    using namespace expected;
    const SimulatorKey& k = kSimulatorKeys[row];
    return Banner(k.label) + Echo(k.valueName, folder) + Probe(folder, "") + Placed(folder) + Documents() +
           SignatureGood();
}

}  // namespace

TEST_CASE("a whole install run: after every refresh the log view holds the log, byte for byte") {
    struct Case {
        const char* what;
        bool userSelects;
    };
    const Case cases[] = {
        {"the view left alone", false},
        {"the user selecting the first characters and scrolling to the top after each refresh", true},
    };
    for (const Case& c : cases) {
        CAPTURE(c.what);
        ScratchFolder scratch("log-view-run");
        InProcessRun run;
        MainWindowFixture main;
        REQUIRE(main.window != NULL);
        HWND view = main.LogView();
        scratch.Make("Flight Simulator 9\\Modules");
        scratch.Make("Combat Flight Simulator 2\\Modules");
        const std::string fs91 = scratch.Sub("Flight Simulator 9");
        const std::string cfs2 = scratch.Sub("Combat Flight Simulator 2");
        REQUIRE(RegisterSimulator(HKEY_LOCAL_MACHINE, 0, fs91));
        REQUIRE(RegisterSimulator(HKEY_CURRENT_USER, 5, cfs2));
        RefreshWatch watch(view, c.userSelects);
        BoxHook hook("ok; ok");

        RunInstall();

        CHECK(hook.Failure() == "");
        CHECK(watch.Refreshes() > 0);
        CHECK(watch.Mismatch() == "");
        const std::string expectedLog = expected::kHeader + DiscoveryLog({{0, MachineFound}, {5, UserFound}}) +
                                        Installation(0, fs91) + Installation(5, cfs2) + expected::Completion(true);
        CHECK_BYTES(LogText(), expectedLog);
        CHECK_BYTES(ViewText(view), expectedLog);
    }
}

TEST_CASE("appends up to and past the capacity: the view holds exactly the log as cut, past the edit's default limit") {
    // The point of the first case: a view of the log view's kind takes fewer characters by appends.
    {
        HWND fresh = CreateWindowExA(0, "edit", NULL, kLogViewStyle & ~WS_CHILD, 0, 0, 100, 100, NULL, NULL,
                                     GetModuleHandleA(NULL), NULL);
        REQUIRE(fresh != NULL);
        CHECK(SendMessageA(fresh, EM_GETLIMITTEXT, 0, 0) < kMaxText / 2);
        DestroyWindow(fresh);
    }
    struct Case {
        const char* what;
        std::vector<std::string> entries;   // each shown at once (LogLine)
    };
    std::vector<std::string> thousands, jump;
    for (int i = 0; i < 130; ++i) thousands.push_back(NumberedLine(i, 1000));
    const std::vector<std::string> exact = {NumberedLine(0, 120000), NumberedLine(1, 7000), NumberedLine(2, 999)};
    for (int i = 0; i < 5; ++i) jump.push_back(NumberedLine(i, 200));
    jump.push_back(std::string(200000, 'J'));
    const Case cases[] = {
        {"1,000-byte lines, each refreshed: the 128th is cut", thousands},
        {"lines that end exactly on the last byte: nothing cut", exact},
        {"a few short lines, then one entry longer than the whole log", jump},
    };
    for (const Case& c : cases) {
        CAPTURE(c.what);
        WatchedLogView watched;
        REQUIRE(watched.main.window != NULL);
        std::string all;
        for (const std::string& entry : c.entries) {
            LogLine("%s", entry.c_str());
            all += entry;
        }
        const std::string cut = all.substr(0, kMaxText);
        REQUIRE(installLog.length == kMaxText);
        CHECK_BYTES(LogText(), cut);
        CHECK_BYTES(ViewText(watched.View()), cut);

        // A full log takes nothing more; the view stays as it is.
        LogLine("one more line\r\n");
        LogLine("%s", "");
        CHECK_BYTES(ViewText(watched.View()), cut);
        CHECK(watched.watch.Refreshes() == static_cast<int>(c.entries.size()) + 2);
        CHECK(watched.watch.Mismatch() == "");

        // And a restart after it gives the view the new entry alone.
        StartLog("Installer for ZEPTAL.DLL version %s\r\n\r\n", "3.999");
        RefreshLogView();
        LogLine("next\r\n");
        CHECK_BYTES(ViewText(watched.View()), "Installer for ZEPTAL.DLL version 3.999\r\n\r\nnext\r\n");
        CHECK(watched.watch.Mismatch() == "");
    }
}

TEST_CASE("StartLog after lines were shown: the view holds the new entry alone, then what follows") {
    const std::string shown = "Installer for ZEPTAL.DLL version 3.999\r\n\r\nLooking in registry for FS9.1\r\n";
    struct Case {
        const char* what;
        std::string entry;
        std::string addedBeforeRefresh;
    };
    const Case cases[] = {
        {"a shorter entry", "short\r\n", ""},
        {"an entry as long as what was shown", std::string(shown.size() - 2, 's') + "\r\n", ""},
        {"a longer entry", std::string(3 * shown.size(), 'L') + "\r\n", ""},
        {"an empty entry", "", ""},
        {"a shorter entry and a longer line appended before the refresh", "short\r\n",
         std::string(2 * shown.size(), 'n') + "\r\n"},
    };
    for (const Case& c : cases) {
        CAPTURE(c.what);
        WatchedLogView watched;
        REQUIRE(watched.main.window != NULL);
        StartLog("Installer for ZEPTAL.DLL version %s\r\n\r\n", "3.999");
        RefreshLogView();
        LogLine("Looking in registry for %s\r\n", "FS9.1");
        REQUIRE_BYTES(ViewText(watched.View()), shown);

        StartLog("%s", c.entry.c_str());
        AppendLog("%s", c.addedBeforeRefresh.c_str());
        RefreshLogView();
        CHECK_BYTES(ViewText(watched.View()), c.entry + c.addedBeforeRefresh);

        LogLine("after the restart\r\n");
        CHECK_BYTES(ViewText(watched.View()), c.entry + c.addedBeforeRefresh + "after the restart\r\n");
        CHECK(watched.watch.Mismatch() == "");
    }
}

TEST_CASE("a new view handed over by SetLogWindows after lines were shown: the whole log, then appends") {
    ResetInstallLog();
    MainWindowFixture main;
    REQUIRE(main.window != NULL);
    HWND first = main.LogView();
    // Another edit of the log view's kind, holding a text of its own; its limit is the default.
    HWND second = CreateWindowExA(0, "edit", "a text of the view's own", kLogViewStyle, 0, 0, 600, 300, main.window,
                                  NULL, GetModuleHandleA(NULL), NULL);
    REQUIRE(second != NULL);
    RefreshWatch watchFirst(first);
    RefreshWatch watchSecond(second);

    int number = 0;
    for (; number < 40; ++number) LogLine("%s", NumberedLine(number, 1000).c_str());   // 40,000 bytes
    REQUIRE_BYTES(ViewText(first), LogText());

    SetLogWindows(main.window, second);
    CHECK(LogView() == second);
    RefreshLogView();
    CHECK_BYTES(ViewText(second), LogText());
    // Past the default limit in a view that took the log only now.
    for (; number < 70; ++number) LogLine("%s", NumberedLine(number, 1000).c_str());
    CHECK_BYTES(ViewText(second), LogText());

    // Back to the first view, which holds the log as it was at the handover.
    AppendLog("back to the first view\r\n");
    SetLogWindows(main.window, first);
    RefreshLogView();
    CHECK_BYTES(ViewText(first), LogText());
    LogLine("and one line more\r\n");
    CHECK_BYTES(ViewText(first), LogText());

    // The windows gone and handed over again: the same view, shown whole once more.
    SetLogWindows(NULL, NULL);
    LogLine("while no view exists\r\n");
    SetLogWindows(main.window, first);
    LogLine("the view again\r\n");
    CHECK_BYTES(ViewText(first), LogText());
    const std::string tail = "back to the first view\r\nand one line more\r\nwhile no view exists\r\nthe view again\r\n";
    CHECK_BYTES(LogText().substr(70000), tail);

    CHECK(watchFirst.Mismatch() == "");
    CHECK(watchSecond.Mismatch() == "");
    CHECK(watchFirst.Refreshes() == 40 + 3);   // not the one while no view existed
    CHECK(watchSecond.Refreshes() == 1 + 30);
    DestroyWindow(second);
}
