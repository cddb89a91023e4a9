#include "tests/shipping/wine_unix.h"

#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

#include "tests/support/test_support.h"

namespace {

// Single quotes for sh; the scratch paths of the tests hold none.
std::string Quoted(const std::string& path) { return "'" + path + "'"; }

}  // namespace

std::string UnixPath(const std::string& windowsPath) {
    typedef char*(CDECL * UnixFileNameFn)(LPCWSTR);
    auto unixFileName = reinterpret_cast<UnixFileNameFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixFileName) return std::string();
    wchar_t wide[MAX_PATH];
    if (!MultiByteToWideChar(CP_ACP, 0, windowsPath.c_str(), -1, wide, MAX_PATH)) return std::string();
    char* name = unixFileName(wide);
    if (!name) return std::string();
    std::string path = name;
    HeapFree(GetProcessHeap(), 0, name);
    return path;
}

bool RunUnixShell(const std::string& script, const std::string& workFolder, std::string* output) {
    static int calls;
    char tag[32];
    snprintf(tag, sizeof tag, "unix-%lu-%d", GetCurrentProcessId(), ++calls);
    const std::string done = JoinPath(workFolder, std::string(tag) + ".out");
    const std::string unixFolder = UnixPath(workFolder);
    if (unixFolder.empty()) return false;
    const std::string partial = unixFolder + "/" + tag + ".part";
    // The output appears under its final name only once the script has ended.
    std::string commandLine = "/bin/sh -c \"(" + script + ") > " + Quoted(partial) + " 2>&1; mv " +
                              Quoted(partial) + " " + Quoted(unixFolder + "/" + tag + ".out") + "\"";
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    std::string line = commandLine;
    if (!CreateProcessA(NULL, &line[0], NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    for (int waited = 0; waited < 10000; waited += 20) {
        if (PathExists(done)) {
            bool ok = false;
            *output = ReadFileBytes(done, &ok);
            DeleteFileA(done.c_str());
            return ok;
        }
        Sleep(20);
    }
    return false;
}

int UnixMode(const std::string& windowsPath, const std::string& workFolder) {
    std::string unixPath = UnixPath(windowsPath), printed;
    if (unixPath.empty() || !RunUnixShell("stat -c %a " + Quoted(unixPath), workFolder, &printed)) return -1;
    char* end = nullptr;
    long mode = strtol(printed.c_str(), &end, 8);
    return end != printed.c_str() && (*end == '\n' || *end == '\0') ? int(mode) : -1;
}

bool SetUnixMode(const std::string& windowsPath, int mode, const std::string& workFolder) {
    char octal[16];
    snprintf(octal, sizeof octal, "%o", unsigned(mode));
    std::string unixPath = UnixPath(windowsPath), printed;
    return !unixPath.empty() &&
           RunUnixShell(std::string("chmod ") + octal + " " + Quoted(unixPath), workFolder, &printed) &&
           printed.empty() && UnixMode(windowsPath, workFolder) == mode;
}
