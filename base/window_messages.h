// The main window's private messages and its one menu command.
#pragma once
#include <windows.h>

enum {
    UM_RUN_INSTALL = WM_USER + 1,     // posted once by the entry point: run the install run
    UM_ADD_SAVE_MENU = WM_USER + 2,   // sent before each report box: give the window its Save menu
    IDM_SAVE_LOG = 1001,              // "&Save as ..."
};
