// The process around the install run: command line, main window, log view and Save as.
#pragma once
#include <windows.h>

#include "base/process_flags.h"
#include "base/window_messages.h"

// Sets silentMode or diagnosticMode from the text after the program name.
void ReadCommandLine(const char* arguments);
// The text after the program's own name (quoted or not) and the blanks that follow it.
const char* SkipProgramName(const char* commandLine);
// Centred origin for a window of w x h in a full-screen client area of cx x cy.
void CentreOrigin(int cx, int cy, int w, int h, int* x, int* y);

bool RegisterMainClass(HINSTANCE instance);
HWND CreateMainWindow(HINSTANCE instance);
LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void SaveLogAs(HWND window);
int RunShell(HINSTANCE instance, const char* arguments, int showCommand);
