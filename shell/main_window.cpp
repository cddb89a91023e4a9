#include <windows.h>
#include <commdlg.h>

#include "install/install_log.h"
#include "install/install_run.h"
#include "base/system_library.h"
#include "shell/shell.h"

namespace {

const char kClassName[] = "Install_ZEPTAL";
// Spelled out, not a common style: the view scrolls both ways, is read-only and never wraps, so
// long paths scroll sideways.
const DWORD kLogViewStyle = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_HSCROLL | ES_READONLY |
                            ES_AUTOHSCROLL | ES_AUTOVSCROLL | ES_MULTILINE;
static_assert(kLogViewStyle == 0x50B008C4, "log view styles");

HWND logView;
HMENU saveMenu;
char saveName[MAX_PATH];   // the name chosen in the last Save-as dialog of the process

bool OptionIs(const char* text, char letter) {
    return text[0] == '/' && text[1] != '\0' && (text[1] | 0x20) == letter;
}

}  // namespace

const char* SkipProgramName(const char* commandLine) {
    const char* p = commandLine;
    if (*p == '"') {
        ++p;
        while (*p != '\0' && *p != '"') ++p;
        if (*p == '"') ++p;
    } else {
        while ((unsigned char)*p > ' ') ++p;
    }
    while (*p != '\0' && (unsigned char)*p <= ' ') ++p;
    return p;
}

void ReadCommandLine(const char* arguments) {
    if (OptionIs(arguments, 's'))
        silentMode = true;
    else if (OptionIs(arguments, 'd'))
        diagnosticMode = true;
}

void CentreOrigin(int cx, int cy, int w, int h, int* x, int* y) {
    *x = cx / 2 - w / 2;
    *y = cy / 2 - h / 2;
}

void SaveLogAs(HWND window) {
    InitCommonControlsFromSystem();
    OPENFILENAMEA dialog = {};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = window;
    dialog.lpstrFilter = "Log files\0*.LOG\0Text Files\0*.TXT\0";
    dialog.lpstrFile = saveName;
    dialog.nMaxFile = MAX_PATH;
    dialog.lpstrTitle = "Save this ZEPTAL Installer log";
    // The dialog leaves the current folder where the install run put it.
    dialog.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT | OFN_NOCHANGEDIR;
    dialog.lpstrDefExt = "LOG";
    if (!GetSaveFileNameA(&dialog)) return;
    if (WriteLogFile(saveName)) ShowWindow(window, SW_HIDE);
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE: {
        const CREATESTRUCTA* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        logView = CreateWindowExA(0, "edit", NULL, kLogViewStyle, 0, 0, 0, 0, window, (HMENU)0, create->hInstance, NULL);
        SetLogWindows(window, logView);
        SetFocus(logView);
        return 0;
    }
    case WM_SIZE:
        MoveWindow(logView, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
        return 0;
    case WM_SETFOCUS:
        SetFocus(logView);
        return 0;
    case WM_DESTROY:
        if (saveMenu) DestroyMenu(saveMenu);
        saveMenu = NULL;
        SetLogWindows(NULL, NULL);
        logView = NULL;
        PostQuitMessage(0);
        return 0;
    case UM_RUN_INSTALL:
        RunInstall();
        DestroyWindow(window);
        return 0;
    case UM_ADD_SAVE_MENU:
        if (!saveMenu) {
            saveMenu = CreateMenu();
            InsertMenuA(saveMenu, 0, MF_BYCOMMAND | MF_STRING, IDM_SAVE_LOG, "&Save as ...");
            SetMenu(window, saveMenu);
        }
        return 0;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDM_SAVE_LOG) SaveLogAs(window);
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

bool RegisterMainClass(HINSTANCE instance) {
    WNDCLASSA windowClass = {};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = MainWindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(NULL, IDI_APPLICATION);
    windowClass.hCursor = LoadCursorA(NULL, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    windowClass.lpszClassName = kClassName;
    return RegisterClassA(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HWND CreateMainWindow(HINSTANCE instance) {
    HWND window = CreateWindowExA(0, kClassName, "Installer for ZEPTAL", WS_OVERLAPPEDWINDOW, 0, 0, 800, 500, NULL, NULL,
                                  instance, NULL);
    if (!window) return NULL;
    RECT frame = {};
    GetWindowRect(window, &frame);
    int x = 0, y = 0;
    CentreOrigin(GetSystemMetrics(SM_CXFULLSCREEN), GetSystemMetrics(SM_CYFULLSCREEN), frame.right - frame.left,
                 frame.bottom - frame.top, &x, &y);
    MoveWindow(window, x, y, 800, 500, TRUE);
    return window;
}

int RunShell(HINSTANCE instance, const char* arguments, int showCommand) {
    ReadCommandLine(arguments);
    appInstance = instance;
    // Without its window the run could never start, and the process would never end.
    if (!RegisterMainClass(instance)) return 1;
    HWND window = CreateMainWindow(instance);
    if (!window) return 1;
    ShowWindow(window, showCommand);
    UpdateWindow(window);
    PostMessageA(window, UM_RUN_INSTALL, 0, 0);

    MSG message;
    while (GetMessageA(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return ReportExitCode();
}
