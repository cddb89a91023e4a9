#include "base/system_error.h"

ErrorText SystemErrorText(DWORD code) {
    ErrorText result;
    result.text[0] = '\0';
    // Width 127 in the low byte drops the message's own line breaks.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | 127, NULL, code,
                             LANG_USER_DEFAULT, result.text, sizeof result.text, NULL);
    if (n == 0 || n >= sizeof result.text)
        wsprintfA(result.text, "Unknown error %lu", (unsigned long)code);
    return result;
}
