// A stand-in that opens boxes and dialogs the way the installer does, so that the robot is tested
// on its own: a main window of the installer's class runs a script from inside one window
// message, each box and the open dialog without owner, the save dialog from the installer's Save
// menu command (IDM_SAVE_LOG).
//
// stage.exe <script file> <result file>. Script lines:
//   box <style, hex> <caption>|<text>   MessageBoxA; texts take \r \n \t escapes
//   open <title>                        GetOpenFileNameA (as the installer's manual location)
//   exit <code>                         the process's exit code
// Result lines, one per action: "box <MessageBoxA result>", "open <path>" or "open cancelled",
// "save <path>" or "save cancelled" (IDM_SAVE_LOG, as the installer's "Save as ...").
#include <windows.h>
#include <commdlg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <vector>

#include "base/window_messages.h"
#include "tests/robot/robot.h"

namespace {

const UINT kRunScript = WM_USER + 1;

std::vector<std::string> scriptLines;
std::string resultPath;
int exitCode = 0;
char openName[260];
char saveName[260];
OPENFILENAMEA openRecord;   // kept between displays, as the installer keeps its own

void Result(const std::string& line) {
    HANDLE f = CreateFileA(resultPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, NULL, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, NULL);
    if (f == INVALID_HANDLE_VALUE) return;
    std::string text = line + "\r\n";
    DWORD written = 0;
    WriteFile(f, text.data(), DWORD(text.size()), &written, NULL);
    CloseHandle(f);
}

void SaveAs(HWND window) {
    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = window;
    ofn.lpstrFilter = "Log files\0*.LOG\0Text Files\0*.TXT\0";
    ofn.lpstrFile = saveName;
    ofn.nMaxFile = sizeof(saveName);
    ofn.lpstrTitle = "Save this ZEPTAL Installer log";
    ofn.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT;
    ofn.lpstrDefExt = "LOG";
    if (!GetSaveFileNameA(&ofn)) {
        Result("save cancelled");
        return;
    }
    HANDLE f = CreateFileA(saveName, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (f != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(f, "stage log\r\n", 11, &written, NULL);
        CloseHandle(f);
    }
    Result(std::string("save ") + saveName);
}

void AddSaveMenu(HWND window) {
    if (GetMenu(window)) return;
    HMENU menu = CreateMenu();
    InsertMenuA(menu, 0, MF_BYCOMMAND | MF_STRING, IDM_SAVE_LOG, "&Save as ...");
    SetMenu(window, menu);
}

void RunScript(HWND window) {
    for (const std::string& line : scriptLines) {
        size_t blank = line.find(' ');
        std::string word = line.substr(0, blank);
        std::string rest = blank == std::string::npos ? std::string() : line.substr(blank + 1);
        if (word == "box") {
            size_t b2 = rest.find(' ');
            UINT style = strtoul(rest.substr(0, b2).c_str(), nullptr, 16);
            std::string texts = b2 == std::string::npos ? std::string() : rest.substr(b2 + 1);
            size_t bar = texts.find('|');
            std::string caption = UnescapeText(texts.substr(0, bar));
            std::string text = bar == std::string::npos ? std::string() : UnescapeText(texts.substr(bar + 1));
            AddSaveMenu(window);
            int answer = MessageBoxA(NULL, text.c_str(), caption.c_str(), style);
            Result("box " + std::to_string(answer));
        } else if (word == "open") {
            openRecord.lStructSize = sizeof(openRecord);
            openRecord.hwndOwner = NULL;
            openRecord.lpstrFilter = "Program files (.EXE)\0*.EXE\0All files\0*.*\0";
            openRecord.lpstrFile = openName;
            openRecord.nMaxFile = sizeof(openName) - 1;
            openRecord.lpstrInitialDir = NULL;
            openRecord.lpstrTitle = rest.c_str();
            openRecord.Flags = OFN_EXPLORER | OFN_NOREADONLYRETURN | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
            openRecord.lpstrDefExt = "exe";
            if (GetOpenFileNameA(&openRecord)) Result(std::string("open ") + openName);
            else Result("open cancelled");
        } else if (word == "exit") {
            exitCode = atoi(rest.c_str());
        }
    }
}

LRESULT CALLBACK StageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case kRunScript:
        RunScript(window);
        DestroyWindow(window);
        return 0;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDM_SAVE_LOG) SaveAs(window);
        break;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    if (__argc < 3) return 2;
    resultPath = __argv[2];
    HANDLE f = CreateFileA(__argv[1], GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (f == INVALID_HANDLE_VALUE) return 3;
    std::string script;
    char buffer[4096];
    DWORD got;
    while (ReadFile(f, buffer, sizeof(buffer), &got, NULL) && got) script.append(buffer, got);
    CloseHandle(f);
    size_t start = 0;
    while (start < script.size()) {
        size_t end = script.find('\n', start);
        if (end == std::string::npos) end = script.size();
        std::string line = script.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) scriptLines.push_back(line);
        start = end + 1;
    }

    WNDCLASSA wc = {};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = StageProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconA(NULL, IDI_APPLICATION);
    wc.hCursor = LoadCursorA(NULL, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = kMainWindowClass;
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(0, kMainWindowClass, "Installer for ZEPTAL", WS_OVERLAPPEDWINDOW, 0, 0, 800,
                                  500, NULL, NULL, instance, NULL);
    if (!window) return 4;
    ShowWindow(window, show);
    UpdateWindow(window);
    PostMessageA(window, kRunScript, 0, 0);
    MSG msg;
    while (GetMessageA(&msg, NULL, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return exitCode;
}
