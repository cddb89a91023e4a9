#include "tests/e2e/e2e_fixture.h"

std::string InstallLogPath(const std::string& simulatorFolder) {
    return JoinPath(simulatorFolder, "Modules\\ZEPTAL Install.log");
}

std::string InstalledLog(const std::string& simulatorFolder) {
    return ReadFileBytes(InstallLogPath(simulatorFolder));
}

std::string MakeSimulatorFolder(const ScratchFolder& scratch, const std::string& relative) {
    scratch.Make(relative + "\\Modules");
    return scratch.Sub(relative);
}

RobotRun RunInstaller(const std::string& arguments, const std::string& script, const std::string& currentFolder,
                      const RobotOptions& options) {
    std::string commandLine = "\"" + InstallerExe() + "\"";
    if (!arguments.empty()) commandLine += " " + arguments;
    return RunWithRobot(commandLine, currentFolder, RobotScript(script), options);
}
