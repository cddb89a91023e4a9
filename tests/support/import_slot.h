// Forcing a fault the platform cannot produce: one slot of this test executable's import address
// table points at a fake for the life of a guard. The product's objects are linked into the test
// executable, so their calls through that slot reach the fake.
//
//   static LONG WINAPI RefuseCreate(HKEY, LPCSTR, DWORD, LPSTR, DWORD, REGSAM,
//                                   const SECURITY_ATTRIBUTES*, PHKEY, LPDWORD) {
//       return ERROR_ACCESS_DENIED;
//   }
//   TEST_CASE("...") {
//       SWAP_IMPORT(fault, RegCreateKeyExA, 36, RefuseCreate);   // 36: stdcall argument bytes
//       RunInstall();                                            // sees the fake
//   }                                                            // slot restored here
//
// The fake must have the function's exact type (a missing WINAPI is a compile error). A fake that
// wants the real function calls fault.Original() (keep it in a static for the fake), never the
// function by name, which would land in the fake again. Calls the C runtime makes through the same
// slot reach the fake too: forward what the test does not target.
// GCC may keep a slot's value in a register within one function: the swap reliably affects calls
// made in other functions (the product's), not calls written in the test body around the guard.
#pragma once
#include <windows.h>
#include <stddef.h>

// The linker's name of the slot: "__imp_<name>" on x86_64, "__imp__<name>@<argument bytes>" on i686.
#if defined(__x86_64__)
#define ZEPTAL_IMPORT_SYMBOL(name, argBytes) "__imp_" #name
#else
#define ZEPTAL_IMPORT_SYMBOL(name, argBytes) "__imp__" #name "@" #argBytes
#endif

namespace import_slot_detail {
template <typename T> struct ArgBytes;
template <typename R, typename... A> struct ArgBytes<R(WINAPI*)(A...)> {
    static constexpr size_t value = (0 + ... + ((sizeof(A) + 3) & ~size_t(3)));
};
}  // namespace import_slot_detail

template <typename Fn>
class ImportSlot {
public:
    ImportSlot(void** slot, Fn fake) : slot_(slot), original_(reinterpret_cast<Fn>(*slot)) {
        Write(reinterpret_cast<void*>(fake));
    }
    ~ImportSlot() { Write(reinterpret_cast<void*>(original_)); }
    Fn Original() const { return original_; }
    ImportSlot(const ImportSlot&) = delete;
    ImportSlot& operator=(const ImportSlot&) = delete;

private:
    void Write(void* value) {
        DWORD previous;
        VirtualProtect(slot_, sizeof(void*), PAGE_READWRITE, &previous);
        *const_cast<void* volatile*>(slot_) = value;
        VirtualProtect(slot_, sizeof(void*), previous, &previous);
        __asm__ __volatile__("" ::: "memory");
    }
    void** slot_;
    Fn original_;
};

// Declares the slot of `name` in the enclosing block and swaps it for `fake` until scope end.
// argBytes: the stdcall argument bytes (4 per argument up to 32 bits), checked against the
// prototype on every architecture.
#define SWAP_IMPORT(guard, name, argBytes, fake)                                                    \
    static_assert(::import_slot_detail::ArgBytes<decltype(&name)>::value ==                         \
                      (sizeof(void*) == 4 ? argBytes : ::import_slot_detail::ArgBytes<decltype(&name)>::value), \
                  "argument bytes of " #name);                                                     \
    extern void* guard##_slot __asm__(ZEPTAL_IMPORT_SYMBOL(name, argBytes));                         \
    ImportSlot<decltype(&name)> guard(&guard##_slot, fake)
