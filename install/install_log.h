// The install log (one growing 8-bit text, shown live in the log view) and the report boxes.
#pragma once
#include <windows.h>

enum { kLogCapacity = 128000 };   // bytes, the terminating zero included

struct InstallLog {
    char text[kLogCapacity];
    int length;                   // text bytes in use, without the zero byte
};
extern InstallLog installLog;

// Formats by the printf conventions from a constant format; paths, labels and system texts are
// only ever arguments. An entry that does not fit is cut at the capacity; the text always stays
// zero-terminated.
void StartLog(const char* format, ...) __attribute__((format(ms_printf, 1, 2)));
void AppendLog(const char* format, ...) __attribute__((format(ms_printf, 1, 2)));
// AppendLog, then RefreshLogView: a line that the user sees at once.
void LogLine(const char* format, ...) __attribute__((format(ms_printf, 1, 2)));
// Brings the log view up to the log: appends what was added since the last refresh (the whole
// text after a restart, a cut at the capacity or a new view), then scrolls to the last line and
// the left edge.
void RefreshLogView();
// Stores the whole log as the file path, replacing one of that name; false, with nothing written
// and an old file as it was, when it cannot be stored whole.
bool WriteLogFile(const char* path);

// Signed severity: above 0 a problem (error icon, shown even in silent mode), 0 and below
// information. The exit code becomes the absolute value of the last report's code.
void ShowReport(const char* text, int code, const char* label);
int ReportExitCode();

// The shell hands over its two windows as soon as they exist (NULL before).
void SetLogWindows(HWND mainWindow, HWND logView);
HWND LogMainWindow();
HWND LogView();

// Back to the state at process start (empty log, exit code 0, no windows); for tests.
void ResetInstallLog();
