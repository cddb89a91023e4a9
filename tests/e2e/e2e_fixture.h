// Whole-program runs: Install_ZEPTAL.exe of this build tree as a child process in the test's
// prefix, the robot answering its boxes and dialogs as a user would.
//
//   CleanRegistry registry;                       // no simulator keys before and after
//   ScratchFolder dir("fs9");
//   std::string fs9 = MakeSimulatorFolder(dir, "FS2004");
//   REQUIRE(RegisterSimulator(HKEY_LOCAL_MACHINE, 1, fs9));
//   RobotRun run = RunInstaller("", "ok");
//   CHECK(run.exitCode == 0);
//   CHECK(run.records == std::vector<RobotRecord>{BoxRecord(...)});
//   CHECK_BYTES(InstalledLog(fs9), expectedLog);
#pragma once
#include <string>
#include <vector>

#include "tests/robot/robot.h"
#include "tests/support/test_support.h"

// Runs Install_ZEPTAL.exe with the command-line text `arguments` after its name ("" for none,
// "/S", "/D") from the current folder `currentFolder` (the test's own when empty), answering with
// `script` (robot steps, e.g. "ok", "save C:\\x.log; ok", "open C:\\FS\\FS9.EXE; yes; ok").
RobotRun RunInstaller(const std::string& arguments, const std::string& script,
                      const std::string& currentFolder = std::string(),
                      const RobotOptions& options = RobotOptions());

// <simulatorFolder>\Modules\ZEPTAL Install.log
std::string InstallLogPath(const std::string& simulatorFolder);
// The install log a run stored in an installation; "" when there is none.
std::string InstalledLog(const std::string& simulatorFolder);
// Creates <scratch>\<relative>\Modules and returns <scratch>\<relative> (a simulator folder).
std::string MakeSimulatorFolder(const ScratchFolder& scratch, const std::string& relative);
