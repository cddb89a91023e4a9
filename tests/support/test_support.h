// Helpers for tests that run under Wine: paths handed over by the build, scratch folders on C:,
// files read and written whole, scratch registry keys and the simulators' keys.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

// ---- paths handed over by the build ---------------------------------------------------------
// A Unix path ("/work/x") as Wine sees it ("Z:\work\x"); any other text is returned unchanged.
std::string WindowsPath(const std::string& path);
// The environment variable as a Windows path; aborts with a message when it is not set.
std::string PathFromEnvironment(const char* name);
std::string InstallerExe();   // ZEPTAL_INSTALLER: Install_ZEPTAL.exe of this build tree
std::string RobotExe();       // ZEPTAL_ROBOT: robot.exe of this build tree

// ---- files ----------------------------------------------------------------------------------
bool PathExists(const std::string& path);      // file or folder
bool FolderExists(const std::string& path);
// The whole file; *ok (when given) tells whether it could be read. "" for a missing file.
std::string ReadFileBytes(const std::string& path, bool* ok = nullptr);
bool WriteFileBytes(const std::string& path, const std::string& bytes);   // created or replaced
bool MakeFolders(const std::string& path);     // every missing level; true when it exists after
bool RemoveTree(const std::string& path);      // read-only and hidden bits cleared first
std::vector<std::string> FolderEntries(const std::string& path);   // names, sorted, no . and ..
// "a\b" + "c" -> "a\b\c"
std::string JoinPath(const std::string& folder, const std::string& name);

// A folder of its own for one test: C:\zeptal-scratch\<tag>-<process id>-<n>, created empty and
// removed with all it holds at scope end (kept when ZEPTAL_KEEP_SCRATCH is set).
class ScratchFolder {
public:
    explicit ScratchFolder(const char* tag);
    ~ScratchFolder();
    const std::string& Path() const { return path_; }
    std::string Sub(const std::string& relative) const { return JoinPath(path_, relative); }
    // Creates the sub-folder (all levels) and returns its full path.
    std::string Make(const std::string& relative) const;
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

private:
    std::string path_;
};

// ---- registry -------------------------------------------------------------------------------
// REG_SZ with its terminating zero (the size the simulators' own setups store).
bool SetRegistryString(HKEY root, const std::string& key, const char* name, const std::string& value);
// Any type, data stored exactly as given (no zero added).
bool SetRegistryValue(HKEY root, const std::string& key, const char* name, DWORD type, const std::string& data);
// ERROR_SUCCESS and the data, or the registry's error code.
LONG ReadRegistryValue(HKEY root, const std::string& key, const char* name, DWORD* type, std::string* data);
bool RegistryKeyExists(HKEY root, const std::string& key);
// The key with all its sub-keys; ERROR_SUCCESS also when it was not there.
LONG DeleteRegistryTree(HKEY root, const std::string& key);
// A volatile key (and the missing keys above it, non-volatile); a non-volatile key cannot be
// created below it: RegCreateKeyExA fails there with ERROR_CHILD_MUST_BE_VOLATILE (1021).
LONG CreateVolatileKey(HKEY root, const std::string& key);

// The simulators' registry entries, rows 0 to 6 as the installer's table names them; kept here
// on their own so that tests check the installer's table against them.
struct SimulatorKey { const char* label; const char* key; const char* valueName; };
enum { kRegisteredSimulators = 7 };
extern const SimulatorKey kSimulatorKeys[kRegisteredSimulators];
extern const char kSimulatorKeysRoot[];   // "SOFTWARE\Microsoft\Microsoft Games"
extern const char kProbeVendorKey[];      // "Software\Tessmor": the privilege probe's vendor key

// Writes row's folder value (REG_SZ) under root.
bool RegisterSimulator(HKEY root, int row, const std::string& folder);

// Removes every simulator entry (the "Flight Simulator" and "Combat Flight Simulator" trees under
// HKLM and HKCU) and the privilege probe's vendor key under HKLM, when made and at scope end:
// nothing of a test's registry set-up outlives it.
class CleanRegistry {
public:
    CleanRegistry() { Clean(); }
    ~CleanRegistry() { Clean(); }
    static void Clean();
    CleanRegistry(const CleanRegistry&) = delete;
    CleanRegistry& operator=(const CleanRegistry&) = delete;
};

// ---- texts ----------------------------------------------------------------------------------
// Where two byte strings first differ, with the escaped text around it; "" when equal.
std::string FirstDifference(const std::string& actual, const std::string& expected);
// The system's own text for an error code, as the installer logs it (FormatMessageA, system
// table, no inserts, width 127); "" when the system has none.
std::string SystemMessage(DWORD code);
