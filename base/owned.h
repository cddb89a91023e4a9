// Small owning guards: every handle, block, key, library, certificate object and store that an
// operation obtains is released on every path by the guard that holds it.
#pragma once
#include <windows.h>
#include <wincrypt.h>

#define ZEPTAL_NO_COPY(T) T(const T&) = delete; T& operator=(const T&) = delete

// A kernel handle; NULL and INVALID_HANDLE_VALUE both mean "nothing".
struct OwnedHandle {
    HANDLE h;
    explicit OwnedHandle(HANDLE x = NULL) : h(x) {}
    ~OwnedHandle() { Close(); }
    bool Valid() const { return h != NULL && h != INVALID_HANDLE_VALUE; }
    void Close() { if (Valid()) CloseHandle(h); h = NULL; }
    ZEPTAL_NO_COPY(OwnedHandle);
};

struct OwnedKey {
    HKEY h;
    explicit OwnedKey(HKEY x = NULL) : h(x) {}
    ~OwnedKey() { Close(); }
    void Close() { if (h) RegCloseKey(h); h = NULL; }
    ZEPTAL_NO_COPY(OwnedKey);
};

struct OwnedLibrary {
    HMODULE h;
    explicit OwnedLibrary(HMODULE x = NULL) : h(x) {}
    ~OwnedLibrary() { Close(); }
    void Close() { if (h) FreeLibrary(h); h = NULL; }
    ZEPTAL_NO_COPY(OwnedLibrary);
};

// A block from LocalAlloc or one that the system hands over to be freed with LocalFree.
struct OwnedLocal {
    HLOCAL h;
    explicit OwnedLocal(HLOCAL x = NULL) : h(x) {}
    ~OwnedLocal() { Close(); }
    void Close() { if (h) LocalFree(h); h = NULL; }
    ZEPTAL_NO_COPY(OwnedLocal);
};
