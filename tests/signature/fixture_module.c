// The module that the signature tests sign in every way they need: a real DLL, nothing more.
#include <windows.h>

__declspec(dllexport) int SignatureFixture(void) { return 7; }
