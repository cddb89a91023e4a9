#include "install/install_log.h"

#include <stdarg.h>
#include <stdio.h>

#include "base/process_flags.h"
#include "base/whole_file.h"
#include "base/window_messages.h"

InstallLog installLog;

namespace {

int exitCode;
HWND mainWindow;
HWND logView;

// What the log view holds: the first shownLength bytes of the log of generation shownGeneration;
// -1 when it holds nothing of the log yet. StartLog begins a new generation.
int shownLength = -1;
unsigned logGeneration;
unsigned shownGeneration;

// Formats at offset into the text; cuts what does not fit and keeps the text terminated.
int FormatAt(int offset, const char* format, va_list args) __attribute__((format(ms_printf, 2, 0)));
int FormatAt(int offset, const char* format, va_list args) {
    if (offset < 0 || offset > kLogCapacity - 1) offset = kLogCapacity - 1;
    int room = kLogCapacity - 1 - offset;
    int produced = _vsnprintf(installLog.text + offset, room, format, args);
    if (produced < 0 || produced > room) produced = room;
    installLog.text[offset + produced] = '\0';
    return produced;
}

void AppendLogV(const char* format, va_list args) __attribute__((format(ms_printf, 1, 0)));
void AppendLogV(const char* format, va_list args) { installLog.length += FormatAt(installLog.length, format, args); }

}  // namespace

void StartLog(const char* format, ...) {
    va_list args;
    va_start(args, format);
    installLog.length = FormatAt(0, format, args);
    va_end(args);
    ++logGeneration;
}

void AppendLog(const char* format, ...) {
    va_list args;
    va_start(args, format);
    AppendLogV(format, args);
    va_end(args);
}

void LogLine(const char* format, ...) {
    va_list args;
    va_start(args, format);
    AppendLogV(format, args);
    va_end(args);
    RefreshLogView();
}

void RefreshLogView() {
    if (!logView) return;
    bool appendable = shownLength >= 0 && shownGeneration == logGeneration && shownLength <= installLog.length &&
                      installLog.length < kLogCapacity - 1;
    if (appendable) {
        // Only the new lines: replacing the whole text at every line costs in proportion to the
        // whole log each time. A selection start past the end stands for the end.
        if (installLog.length > shownLength) {
            SendMessageA(logView, EM_SETSEL, (WPARAM)kLogCapacity, (LPARAM)kLogCapacity);
            SendMessageA(logView, EM_REPLACESEL, FALSE, (LPARAM)(installLog.text + shownLength));
        }
    } else {
        // The default limit would stop appends at about 32 K characters.
        SendMessageA(logView, EM_SETLIMITTEXT, (WPARAM)kLogCapacity, 0);
        SetWindowTextA(logView, installLog.text);
    }
    shownLength = installLog.length;
    shownGeneration = logGeneration;
    SendMessageA(logView, WM_VSCROLL, SB_BOTTOM, 0);
    SendMessageA(logView, WM_HSCROLL, SB_LEFT, 0);
}

bool WriteLogFile(const char* path) {
    // Whole or not at all: a file that cannot be written in full is not left behind, and one that
    // stood there stays as it was.
    return WriteWholeFile(path, installLog.text, (DWORD)installLog.length, NULL) == 0;
}

void ShowReport(const char* text, int code, const char* label) {
    exitCode = code < 0 ? -code : code;
    if (code <= 0 && silentMode) return;

    char caption[256];
    if (label)
        wsprintfA(caption, "ZEPTAL Installer%s%s", ": Found ", label);
    else
        wsprintfA(caption, "ZEPTAL Installer%s%s", " for FS2004 and before", "");

    if (mainWindow) SendMessageA(mainWindow, UM_ADD_SAVE_MENU, 0, 0);
    MessageBoxA(NULL, text, caption, MB_OK | (code > 0 ? MB_ICONERROR : MB_ICONINFORMATION));
}

int ReportExitCode() { return exitCode; }

void SetLogWindows(HWND main, HWND view) {
    mainWindow = main;
    if (view != logView) shownLength = -1;
    logView = view;
}

HWND LogMainWindow() { return mainWindow; }
HWND LogView() { return logView; }

void ResetInstallLog() {
    installLog.text[0] = '\0';
    installLog.length = 0;
    exitCode = 0;
    mainWindow = NULL;
    logView = NULL;
    shownLength = -1;
    ++logGeneration;
}
