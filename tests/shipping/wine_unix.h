// What Wine keeps on the Unix side only, seen from a test program that runs under Wine. Wine shows
// a write grant on a folder as the folder's Unix group-write bit and nothing else (the DACL reads
// back unchanged), so a test that wants to see the grant reads the bit. Wine starts a Unix program
// when CreateProcessA names one; its exit code does not come back, so output goes through a file.
#pragma once
#include <string>

// The Unix path of a Windows path (wine_get_unix_file_name); "" when not under Wine.
std::string UnixPath(const std::string& windowsPath);

// Runs `/bin/sh -c <script>` and gives what it printed. `workFolder` (a Windows path) holds the
// output file while the script runs. False when the script could not be started or did not
// finish within 10 s. The script must not contain double quotation marks.
bool RunUnixShell(const std::string& script, const std::string& workFolder, std::string* output);

// Permission bits of a file or folder (e.g. 0755); -1 when they cannot be read.
int UnixMode(const std::string& windowsPath, const std::string& workFolder);
bool SetUnixMode(const std::string& windowsPath, int mode, const std::string& workFolder);
