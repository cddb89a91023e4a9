/* How much of Install_ZEPTAL.exe's time goes into its live log view: replays the refreshes of a
   stored install log into a window and edit control like the installer's (same styles, same
   size, its manifest), one refresh per log line, each as the installer refreshes: the whole
   text, then to the last line and the left edge.
     log_view_replay.exe <install log> <result file> [hidden]
   Writes "<refreshes> <milliseconds>" to the result file. With "hidden" the window is never shown,
   which leaves the text handling without the drawing. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
    (void)previous;
    (void)show;
    int argc = __argc;
    char** argv = __argv;
    (void)commandLine;
    if (argc < 3) return 2;
    FILE* in = fopen(argv[1], "rb");
    if (!in) return 3;
    static char log[128000];
    size_t length = fread(log, 1, sizeof log - 1, in);
    fclose(in);
    log[length] = '\0';

    HWND main = CreateWindowExA(0, "STATIC", "Installer for ZEPTAL", WS_OVERLAPPEDWINDOW, 0, 0, 800, 500,
                                NULL, NULL, instance, NULL);
    RECT client;
    GetClientRect(main, &client);
    HWND view = CreateWindowExA(0, "edit", NULL, 0x50B008C4, 0, 0, client.right, client.bottom, main, NULL,
                                instance, NULL);
    if (argc < 4 || strcmp(argv[3], "hidden") != 0) {
        ShowWindow(main, SW_SHOW);
        UpdateWindow(main);
    }

    static char shown[128000];
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    int refreshes = 0;
    for (size_t i = 0; i < length; ++i) {
        if (log[i] != '\n') continue;
        memcpy(shown, log, i + 1);
        shown[i + 1] = '\0';
        SetWindowTextA(view, shown);
        SendMessageA(view, WM_VSCROLL, SB_BOTTOM, 0);
        SendMessageA(view, WM_HSCROLL, SB_LEFT, 0);
        ++refreshes;
    }
    QueryPerformanceCounter(&end);
    FILE* out = fopen(argv[2], "w");
    if (!out) return 4;
    fprintf(out, "%d %.0f\n", refreshes, (double)(end.QuadPart - start.QuadPart) * 1000.0 / (double)frequency.QuadPart);
    fclose(out);
    DestroyWindow(main);
    return 0;
}
