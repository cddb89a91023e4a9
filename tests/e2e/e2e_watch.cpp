#include "tests/e2e/e2e_watch.h"

#include "tests/support/expected_log.h"

namespace {

const int kFilterComboId = 0x470;   // "Files of type" in the system's file dialogs
const DWORD kSampleMs = 2;

HWND InstallerWindow() {
    return FindWindowExA(NULL, NULL, kMainWindowClass, NULL);
}

LRESULT SendWithin(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(window, message, wParam, lParam, SMTO_ABORTIFHUNG, 5000, &result)) return -1;
    return LRESULT(result);
}

// The visible file dialog with this title.
HWND FileDialog(const std::string& title) {
    for (HWND w = NULL; (w = FindWindowExA(NULL, w, "#32770", title.c_str())) != NULL;)
        if (IsWindowVisible(w) && IsFileDialog(w)) return w;
    return NULL;
}

struct Watch {
    std::vector<int> chooseFilters;
    size_t openDialogs = 0;
    std::vector<WindowSnapshot> snapshots;
    volatile LONG stop = 0;
    bool everVisible = false;
    bool everHadMenu = false;
};

WindowSnapshot Snapshot() {
    WindowSnapshot s;
    HWND main = InstallerWindow();
    s.mainFound = main != NULL;
    if (main) {
        s.mainVisible = IsWindowVisible(main) != FALSE;
        s.mainHasMenu = GetMenu(main) != NULL;
        s.logView = WindowText(FindWindowExA(main, NULL, "Edit", NULL));
    }
    return s;
}

// Called by the robot after each new record (and after each answer): snapshots the new ones, and
// picks the planned filter in an open dialog before the robot types into it.
void OnRecord(const std::vector<RobotRecord>& records, void* context) {
    Watch& watch = *static_cast<Watch*>(context);
    while (watch.snapshots.size() < records.size()) {
        const RobotRecord& record = records[watch.snapshots.size()];
        WindowSnapshot s = Snapshot();
        if (record.kind == RobotRecord::Dialog) {
            if (HWND dialog = FileDialog(record.caption)) {
                HWND combo = GetDlgItem(dialog, kFilterComboId);
                if (combo) s.filter = int(SendWithin(combo, CB_GETCURSEL, 0, 0));
                if (record.caption == expected::kOpenTitle) {
                    size_t n = watch.openDialogs++;
                    if (combo && n < watch.chooseFilters.size() && watch.chooseFilters[n] >= 0) {
                        SendWithin(combo, CB_SETCURSEL, WPARAM(watch.chooseFilters[n]), 0);
                        // What the list sends its dialog when the user picks an entry.
                        SendWithin(dialog, WM_COMMAND, MAKEWPARAM(kFilterComboId, CBN_SELCHANGE), LPARAM(combo));
                        SendWithin(dialog, WM_COMMAND, MAKEWPARAM(kFilterComboId, CBN_SELENDOK), LPARAM(combo));
                    }
                }
            }
        }
        watch.snapshots.push_back(s);
    }
}

DWORD WINAPI Sample(void* context) {
    Watch& watch = *static_cast<Watch*>(context);
    while (!InterlockedCompareExchange(&watch.stop, 0, 0)) {
        if (HWND main = InstallerWindow()) {
            if (IsWindowVisible(main)) watch.everVisible = true;
            if (GetMenu(main)) watch.everHadMenu = true;
        }
        Sleep(kSampleMs);
    }
    return 0;
}

}  // namespace

WatchedRun RunInstallerWatched(const std::string& arguments, const std::string& script,
                               const std::string& currentFolder, const std::vector<int>& chooseFilters) {
    Watch watch;
    watch.chooseFilters = chooseFilters;
    RobotOptions options;
    options.onRecord = OnRecord;
    options.onRecordContext = &watch;

    HANDLE sampler = CreateThread(NULL, 0, Sample, &watch, 0, NULL);
    WatchedRun run;
    static_cast<RobotRun&>(run) = RunInstaller(arguments, script, currentFolder, options);
    InterlockedExchange(&watch.stop, 1);
    if (sampler) {
        WaitForSingleObject(sampler, INFINITE);
        CloseHandle(sampler);
    }

    run.snapshots = watch.snapshots;
    run.everVisible = watch.everVisible;
    run.everHadMenu = watch.everHadMenu;
    return run;
}
