#include "tests/e2e/e2e_fixture.h"

std::string E2eRun::RecordText() const {
    RobotRun r;
    r.started = started;
    r.exited = exited;
    r.exitCode = exitCode;
    r.records = records;
    r.failure = failure;
    return r.RecordText();
}

std::string InstallLogPath(const std::string& simulatorFolder) {
    return JoinPath(simulatorFolder, "Modules\\ZEPTAL Install.log");
}

std::string E2eRun::LogFile(const std::string& simulatorFolder) const {
    return ReadFileBytes(InstallLogPath(simulatorFolder));
}

std::string MakeSimulatorFolder(const ScratchFolder& scratch, const std::string& relative) {
    scratch.Make(relative + "\\Modules");
    return scratch.Sub(relative);
}

E2eRun RunInstaller(const std::string& arguments, const std::string& script, const std::string& currentFolder) {
    std::string commandLine = "\"" + InstallerExe() + "\"";
    if (!arguments.empty()) commandLine += " " + arguments;
    RobotRun robot = RunWithRobot(commandLine, currentFolder, RobotScript(script));
    E2eRun run;
    run.started = robot.started;
    run.exited = robot.exited;
    run.exitCode = robot.exitCode;
    run.records = robot.records;
    run.failure = robot.started ? robot.failure : "Install_ZEPTAL.exe could not be started";
    return run;
}
