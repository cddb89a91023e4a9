#pragma once
#include <windows.h>

// The system's message text for a Windows error code: at most 127 characters on one line,
// always terminated. A code without a system text gives "Unknown error <code>".
struct ErrorText { char text[128]; };
ErrorText SystemErrorText(DWORD code);
