// Process-wide state set by the entry point before the install run starts.
#pragma once
#include <windows.h>

extern bool silentMode;        // /S: no information boxes
extern bool diagnosticMode;    // /D: the details of a failed privilege probe are logged
extern HINSTANCE appInstance;  // the executable, whose resources carry the payloads
