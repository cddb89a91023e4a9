// Whole-program runs in which the test also looks at the installer's own window: what its log
// view showed when each box or dialog opened, whether the window was visible and had its menu,
// and which filter the open dialog preselected (the robot itself records only caption, text,
// icon and buttons).
//
//   WatchedRun run = RunInstallerWatched("", "open C:\\a\\FS9.Exe; open C:\\b\\FS9.EXE; yes; ok",
//                                        std::string(), {1});   // "All files" at the first display
//   CHECK(run.snapshots[1].filter == 1);
//   CHECK_BYTES(run.snapshots[2].logView, expectedUpToTheBanner);
#pragma once
#include <string>
#include <vector>

#include "tests/e2e/e2e_fixture.h"

// The installer's window at the moment one box or dialog had just opened.
struct WindowSnapshot {
    bool mainFound = false;    // an "Install_ZEPTAL" window existed
    bool mainVisible = false;
    bool mainHasMenu = false;
    std::string logView;       // the whole text of its log view
    int filter = -1;           // open and save dialogs: the selected filter, 0-based; else -1
};

struct WatchedRun : RobotRun {
    std::vector<WindowSnapshot> snapshots;   // one per record, in the same order
    // Sampled every few milliseconds for the whole run.
    bool everVisible = false;
    bool everHadMenu = false;
};

// As RunInstaller; chooseFilters[n] (when given and not negative) is the filter, 0-based, that is
// selected in the n-th open dialog (the one titled as the manual location's) before the robot
// answers it, as a user picks it from the "Files of type" list.
WatchedRun RunInstallerWatched(const std::string& arguments, const std::string& script,
                               const std::string& currentFolder = std::string(),
                               const std::vector<int>& chooseFilters = std::vector<int>());
