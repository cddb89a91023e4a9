#include "tests/support/test_support.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <algorithm>

#include "tests/robot/robot.h"

// ---- paths ----------------------------------------------------------------------------------

std::string WindowsPath(const std::string& path) {
    if (path.empty() || path[0] != '/') return path;
    std::string out = "Z:" + path;
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

std::string PathFromEnvironment(const char* name) {
    const char* value = getenv(name);
    if (!value || !*value) {
        fprintf(stderr, "%s is not set: run this test through ctest\n", name);
        abort();
    }
    return WindowsPath(value);
}

std::string InstallerExe() { return PathFromEnvironment("ZEPTAL_INSTALLER"); }
std::string RobotExe() { return PathFromEnvironment("ZEPTAL_ROBOT"); }

// ---- files ----------------------------------------------------------------------------------

bool PathExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool FolderExists(const std::string& path) {
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::string ReadFileBytes(const std::string& path, bool* ok) {
    if (ok) *ok = false;
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (f == INVALID_HANDLE_VALUE) return std::string();
    std::string bytes;
    char buffer[65536];
    DWORD got = 0;
    bool good = true;
    for (;;) {
        if (!ReadFile(f, buffer, sizeof(buffer), &got, NULL)) {
            good = false;
            break;
        }
        if (got == 0) break;
        bytes.append(buffer, got);
    }
    CloseHandle(f);
    if (ok) *ok = good;
    return bytes;
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    BOOL good = bytes.empty() || WriteFile(f, bytes.data(), DWORD(bytes.size()), &written, NULL);
    CloseHandle(f);
    return good && written == bytes.size();
}

bool MakeFolders(const std::string& path) {
    if (FolderExists(path)) return true;
    size_t cut = path.find_last_of('\\');
    if (cut != std::string::npos && cut > 2) MakeFolders(path.substr(0, cut));
    CreateDirectoryA(path.c_str(), NULL);
    return FolderExists(path);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '\\') return folder + name;
    return folder + "\\" + name;
}

std::vector<std::string> FolderEntries(const std::string& path) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(JoinPath(path, "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        if (strcmp(found.cFileName, ".") != 0 && strcmp(found.cFileName, "..") != 0)
            names.push_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

bool RemoveTree(const std::string& path) {
    DWORD a = GetFileAttributesA(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return true;
    SetFileAttributesA(path.c_str(), a & ~(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    if (!(a & FILE_ATTRIBUTE_DIRECTORY)) return DeleteFileA(path.c_str()) != 0;
    for (const std::string& name : FolderEntries(path)) RemoveTree(JoinPath(path, name));
    return RemoveDirectoryA(path.c_str()) != 0;
}

ScratchFolder::ScratchFolder(const char* tag) {
    static unsigned counter = 0;
    char name[64];
    snprintf(name, sizeof(name), "-%lu-%u", static_cast<unsigned long>(GetCurrentProcessId()), ++counter);
    path_ = std::string("C:\\zeptal-scratch\\") + tag + name;
    RemoveTree(path_);
    if (!MakeFolders(path_)) {
        fprintf(stderr, "cannot create the scratch folder %s\n", path_.c_str());
        abort();
    }
}

ScratchFolder::~ScratchFolder() {
    const char* keep = getenv("ZEPTAL_KEEP_SCRATCH");
    if (!keep || !*keep) RemoveTree(path_);
}

std::string ScratchFolder::Make(const std::string& relative) const {
    std::string full = Sub(relative);
    if (!MakeFolders(full)) {
        fprintf(stderr, "cannot create %s\n", full.c_str());
        abort();
    }
    return full;
}

// ---- registry -------------------------------------------------------------------------------

bool SetRegistryValue(HKEY root, const std::string& key, const char* name, DWORD type, const std::string& data) {
    HKEY k;
    if (RegCreateKeyExA(root, key.c_str(), 0, NULL, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, NULL, &k, NULL) !=
        ERROR_SUCCESS)
        return false;
    LONG r = RegSetValueExA(k, name, 0, type, reinterpret_cast<const BYTE*>(data.data()), DWORD(data.size()));
    RegCloseKey(k);
    return r == ERROR_SUCCESS;
}

bool SetRegistryString(HKEY root, const std::string& key, const char* name, const std::string& value) {
    return SetRegistryValue(root, key, name, REG_SZ, std::string(value.c_str(), value.size() + 1));
}

LONG ReadRegistryValue(HKEY root, const std::string& key, const char* name, DWORD* type, std::string* data) {
    HKEY k;
    LONG r = RegOpenKeyExA(root, key.c_str(), 0, KEY_QUERY_VALUE, &k);
    if (r != ERROR_SUCCESS) return r;
    DWORD size = 0;
    r = RegQueryValueExA(k, name, NULL, type, NULL, &size);
    if (r == ERROR_SUCCESS) {
        std::vector<BYTE> buffer(size + 1);
        r = RegQueryValueExA(k, name, NULL, type, buffer.data(), &size);
        if (r == ERROR_SUCCESS && data) data->assign(reinterpret_cast<const char*>(buffer.data()), size);
    }
    RegCloseKey(k);
    return r;
}

bool RegistryKeyExists(HKEY root, const std::string& key) {
    HKEY k;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
}

LONG DeleteRegistryTree(HKEY root, const std::string& key) {
    HKEY k;
    LONG r = RegOpenKeyExA(root, key.c_str(), 0, KEY_READ | KEY_WRITE, &k);
    if (r == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    if (r != ERROR_SUCCESS) return r;
    std::vector<std::string> children;
    char name[256];
    for (DWORD i = 0;; ++i) {
        DWORD length = sizeof(name);
        if (RegEnumKeyExA(k, i, name, &length, NULL, NULL, NULL, NULL) != ERROR_SUCCESS) break;
        children.push_back(name);
    }
    RegCloseKey(k);
    for (const std::string& child : children) DeleteRegistryTree(root, key + "\\" + child);
    r = RegDeleteKeyA(root, key.c_str());
    return r == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : r;
}

LONG CreateVolatileKey(HKEY root, const std::string& key) {
    size_t cut = key.find_last_of('\\');
    if (cut != std::string::npos) {
        HKEY parent;
        LONG r = RegCreateKeyExA(root, key.substr(0, cut).c_str(), 0, NULL, REG_OPTION_NON_VOLATILE,
                                 KEY_ALL_ACCESS, NULL, &parent, NULL);
        if (r != ERROR_SUCCESS) return r;
        RegCloseKey(parent);
    }
    HKEY k;
    LONG r = RegCreateKeyExA(root, key.c_str(), 0, NULL, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, NULL, &k, NULL);
    if (r == ERROR_SUCCESS) RegCloseKey(k);
    return r;
}

const char kSimulatorKeysRoot[] = "SOFTWARE\\Microsoft\\Microsoft Games";
const char kProbeVendorKey[] = "Software\\Tessmor";

const SimulatorKey kSimulatorKeys[kRegisteredSimulators] = {
    {"FS9.1", "SOFTWARE\\Microsoft\\Microsoft Games\\Flight Simulator\\9.1", "EXE Path"},
    {"FS9", "SOFTWARE\\Microsoft\\Microsoft Games\\Flight Simulator\\9.0", "EXE Path"},
    {"FS8", "SOFTWARE\\Microsoft\\Microsoft Games\\Flight Simulator\\8.0", "EXE Path"},
    {"FS7", "SOFTWARE\\Microsoft\\Microsoft Games\\Flight Simulator\\7.0", "path"},
    {"FS6.1", "SOFTWARE\\Microsoft\\Microsoft Games\\Flight Simulator\\6.1", "InstallDir"},
    {"CFS2", "SOFTWARE\\Microsoft\\Microsoft Games\\Combat Flight Simulator\\2.0", "InstalledTo"},
    {"CFS1", "SOFTWARE\\Microsoft\\Microsoft Games\\Combat Flight Simulator\\1.00", "InstalledTo"},
};

bool RegisterSimulator(HKEY root, int row, const std::string& folder) {
    if (row < 0 || row >= kRegisteredSimulators) return false;
    return SetRegistryString(root, kSimulatorKeys[row].key, kSimulatorKeys[row].valueName, folder);
}

void CleanRegistry::Clean() {
    const HKEY roots[] = {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER};
    for (HKEY root : roots) {
        DeleteRegistryTree(root, std::string(kSimulatorKeysRoot) + "\\Flight Simulator");
        DeleteRegistryTree(root, std::string(kSimulatorKeysRoot) + "\\Combat Flight Simulator");
    }
    DeleteRegistryTree(HKEY_LOCAL_MACHINE, kProbeVendorKey);
}

// ---- texts ----------------------------------------------------------------------------------

std::string FirstDifference(const std::string& actual, const std::string& expected) {
    if (actual == expected) return std::string();
    size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    size_t from = at > 40 ? at - 40 : 0;
    char head[160];
    snprintf(head, sizeof(head), "sizes %lu (actual) and %lu (expected), first difference at byte %lu\n",
             static_cast<unsigned long>(actual.size()), static_cast<unsigned long>(expected.size()),
             static_cast<unsigned long>(at));
    return head + std::string("  actual:   ...") + EscapeText(actual.substr(from, 100)) +
           "\n  expected: ..." + EscapeText(expected.substr(from, 100));
}

std::string SystemMessage(DWORD code) {
    char text[128];
    text[0] = '\0';
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | 127, NULL, code,
                             LANG_USER_DEFAULT, text, sizeof(text), NULL);
    return n ? std::string(text, n) : std::string();
}
