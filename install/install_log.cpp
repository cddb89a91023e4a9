#include "install/install_log.h"

#include <stdarg.h>
#include <stdio.h>

#include "install/owned.h"
#include "shell/shell.h"

InstallLog installLog;

namespace {

int exitCode;
HWND mainWindow;
HWND logView;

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

}  // namespace

void StartLog(const char* format, ...) {
    va_list args;
    va_start(args, format);
    installLog.length = FormatAt(0, format, args);
    va_end(args);
}

void AppendLog(const char* format, ...) {
    va_list args;
    va_start(args, format);
    installLog.length += FormatAt(installLog.length, format, args);
    va_end(args);
}

void RefreshLogView() {
    if (!logView) return;
    SetWindowTextA(logView, installLog.text);
    SendMessageA(logView, WM_VSCROLL, SB_BOTTOM, 0);
    SendMessageA(logView, WM_HSCROLL, SB_LEFT, 0);
}

bool WriteLogFile(const char* path) {
    OwnedHandle file(CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL));
    if (!file.Valid()) return false;
    DWORD written = 0;
    WriteFile(file.h, installLog.text, (DWORD)installLog.length, &written, NULL);
    return true;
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
}
