// robot.exe: answers the boxes and dialogs of Install_ZEPTAL.exe as a user would and records what
// they showed.
//
//   robot.exe --run <exe> [arguments of exe...] [--cwd <folder>]
//             (--script <file> | --steps "ok;save C:\x.log;ok") [--record <file>]
//             [--timeout <seconds per step>] [--hold <folder>]
//
// Exit code: the program's own exit code when every step met the window it expected; otherwise
// 200 (a step met another window, or a window came that no step expected), 201 (the program could
// not be started), 202 (the program had to be ended), 2 (bad arguments). The record file gets one
// block per box or dialog (see FormatRecord), then "exit: <code>" and any "failure: <why>".
#include <windows.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

#include "tests/robot/robot.h"

namespace {

std::string recordPath;

bool WriteWhole(const std::string& path, const std::string& text) {
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    BOOL ok = WriteFile(f, text.data(), DWORD(text.size()), &written, NULL);
    CloseHandle(f);
    return ok && written == text.size();
}

bool ReadWhole(const std::string& path, std::string* text) {
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (f == INVALID_HANDLE_VALUE) return false;
    char buffer[4096];
    DWORD got;
    while (ReadFile(f, buffer, sizeof(buffer), &got, NULL) && got) text->append(buffer, got);
    CloseHandle(f);
    return true;
}

void RecordSoFar(const std::vector<RobotRecord>& records, void*) {
    if (recordPath.empty()) return;
    std::string text;
    for (const RobotRecord& r : records) text += FormatRecord(r);
    WriteWhole(recordPath, text);
}

std::string Quoted(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
    return "\"" + arg + "\"";
}

int Usage(const char* why) {
    fprintf(stderr, "robot: %s\nusage: robot.exe --run <exe> [args...] [--cwd <folder>] "
                    "(--script <file> | --steps \"ok;yes\") [--record <file>] [--timeout <s>] [--hold <folder>]\n",
            why);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string commandLine, cwd, scriptText;
    bool haveScript = false;
    RobotOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char* what) -> const char* {
            if (i + 1 >= argc) return nullptr;
            (void)what;
            return argv[++i];
        };
        if (a == "--run") {
            const char* exe = value("program");
            if (!exe) return Usage("--run needs a program");
            commandLine = Quoted(exe);
            while (i + 1 < argc && strncmp(argv[i + 1], "--", 2) != 0) commandLine += " " + Quoted(argv[++i]);
        } else if (a == "--cwd") {
            const char* v = value("folder");
            if (!v) return Usage("--cwd needs a folder");
            cwd = v;
        } else if (a == "--script") {
            const char* v = value("file");
            if (!v || !ReadWhole(v, &scriptText)) return Usage("--script needs a readable file");
            haveScript = true;
        } else if (a == "--steps") {
            const char* v = value("steps");
            if (!v) return Usage("--steps needs steps");
            scriptText = v;
            haveScript = true;
        } else if (a == "--record") {
            const char* v = value("file");
            if (!v) return Usage("--record needs a file");
            recordPath = v;
        } else if (a == "--timeout") {
            const char* v = value("seconds");
            if (!v || atoi(v) <= 0) return Usage("--timeout needs seconds");
            options.stepTimeoutMs = DWORD(atoi(v)) * 1000;
            options.exitTimeoutMs = options.stepTimeoutMs * 2;
        } else if (a == "--hold") {
            const char* v = value("folder");
            if (!v) return Usage("--hold needs a folder");
            options.holdFolder = v;
        } else {
            return Usage(("unknown argument " + a).c_str());
        }
    }
    if (commandLine.empty()) return Usage("--run is missing");
    if (!haveScript) return Usage("--script or --steps is missing");
    std::vector<RobotStep> steps;
    std::string error;
    if (!ParseRobotScript(scriptText, &steps, &error)) return Usage(error.c_str());

    options.onRecord = RecordSoFar;
    RobotRun run = RunWithRobot(commandLine, cwd, steps, options);
    if (!run.started) {
        fprintf(stderr, "robot: cannot start %s: error %lu\n", commandLine.c_str(), run.startError);
        if (!recordPath.empty()) WriteWhole(recordPath, run.RecordText());
        return 201;
    }
    if (!recordPath.empty()) WriteWhole(recordPath, run.RecordText());
    if (!run.failure.empty()) fprintf(stderr, "robot: %s\n", run.failure.c_str());
    if (!run.exited) return 202;
    if (!run.failure.empty()) return 200;
    return int(run.exitCode);
}
