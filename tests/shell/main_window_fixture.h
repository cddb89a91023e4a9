// The installer's own main window, made in the test's process as the entry point makes it, and
// destroyed at scope end with the quit message that its WM_DESTROY posts taken off the queue
// again (a pending quit would end the next message box at once).
#pragma once
#include <windows.h>

#include "install/install_log.h"
#include "shell/shell.h"

struct MainWindowFixture {
    HWND window = NULL;
    MainWindowFixture() {
        HINSTANCE instance = GetModuleHandleA(NULL);
        appInstance = instance;
        RegisterMainClass(instance);
        window = CreateMainWindow(instance);
        if (window) {
            ShowWindow(window, SW_SHOWNORMAL);
            UpdateWindow(window);
        }
    }
    ~MainWindowFixture() {
        if (window && IsWindow(window)) DestroyWindow(window);
        DrainMessages();
    }
    HWND LogView() const { return GetWindow(window, GW_CHILD); }

    // Every queued message, the quit message included, is taken off and handled.
    static void DrainMessages() {
        MSG message;
        while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) continue;
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }

    // The log view's rectangle in the main window's client coordinates equals the client area.
    bool LogViewCoversClient() const {
        RECT client = {}, view = {};
        GetClientRect(window, &client);
        GetWindowRect(LogView(), &view);
        MapWindowPoints(NULL, window, reinterpret_cast<POINT*>(&view), 2);
        return EqualRect(&client, &view) != 0;
    }

    MainWindowFixture(const MainWindowFixture&) = delete;
    MainWindowFixture& operator=(const MainWindowFixture&) = delete;
};
