/* How much of Install_ZEPTAL.exe's time goes into its live log view: replays the refreshes of a
   stored install log into a window and edit control like the installer's (same styles, same
   size, its manifest), one refresh per log line, then to the last line and the left edge.
     log_view_replay.exe <install log> <result file> whole|append [hidden]
   whole:  every refresh sets the whole text so far (SetWindowTextA), as the log view once did;
   append: as the log view does now: the first refresh raises the text limit to the log's
           capacity and sets the text, every later one selects the end (EM_SETSEL) and replaces
           the selection with what was added since (EM_REPLACESEL).
   Writes "<refreshes> <milliseconds>" to the result file; exit code 5 when the control does not
   hold the whole log at the end. With "hidden" the window is never shown, which leaves the text
   handling without the drawing. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kCapacity = 128000 };

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
    (void)previous;
    (void)show;
    (void)commandLine;
    int argc = __argc;
    char** argv = __argv;
    if (argc < 4) return 2;
    int append = strcmp(argv[3], "append") == 0;
    if (!append && strcmp(argv[3], "whole") != 0) return 2;
    FILE* in = fopen(argv[1], "rb");
    if (!in) return 3;
    static char log[kCapacity];
    size_t length = fread(log, 1, sizeof log - 1, in);
    fclose(in);
    log[length] = '\0';

    HWND main = CreateWindowExA(0, "STATIC", "Installer for ZEPTAL", WS_OVERLAPPEDWINDOW, 0, 0, 800, 500,
                                NULL, NULL, instance, NULL);
    RECT client;
    GetClientRect(main, &client);
    HWND view = CreateWindowExA(0, "edit", NULL, 0x50B008C4, 0, 0, client.right, client.bottom, main, NULL,
                                instance, NULL);
    if (argc < 5 || strcmp(argv[4], "hidden") != 0) {
        ShowWindow(main, SW_SHOW);
        UpdateWindow(main);
    }

    static char shown[kCapacity];
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    int refreshes = 0;
    size_t shownLength = 0;
    for (size_t i = 0; i < length; ++i) {
        if (log[i] != '\n') continue;
        memcpy(shown + shownLength, log + shownLength, i + 1 - shownLength);
        shown[i + 1] = '\0';
        if (!append) {
            SetWindowTextA(view, shown);
        } else if (refreshes == 0) {
            SendMessageA(view, EM_SETLIMITTEXT, (WPARAM)kCapacity, 0);
            SetWindowTextA(view, shown);
        } else {
            SendMessageA(view, EM_SETSEL, (WPARAM)kCapacity, (LPARAM)kCapacity);
            SendMessageA(view, EM_REPLACESEL, FALSE, (LPARAM)(shown + shownLength));
        }
        shownLength = i + 1;
        SendMessageA(view, WM_VSCROLL, SB_BOTTOM, 0);
        SendMessageA(view, WM_HSCROLL, SB_LEFT, 0);
        ++refreshes;
    }
    QueryPerformanceCounter(&end);

    static char check[kCapacity];
    int held = GetWindowTextA(view, check, sizeof check);
    int whole = held == (int)shownLength && memcmp(check, log, shownLength) == 0;
    FILE* out = fopen(argv[2], "w");
    if (!out) return 4;
    fprintf(out, "%d %.0f\n", refreshes, (double)(end.QuadPart - start.QuadPart) * 1000.0 / (double)frequency.QuadPart);
    fclose(out);
    DestroyWindow(main);
    return whole ? 0 : 5;
}
