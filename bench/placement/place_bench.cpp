// Benchmark program for the module placement (target place_bench of bench/CMakeLists.txt;
// bench/placement/bench.sh builds and runs it). It carries its tree's payload, whose module
// (resource 105 "ZEPTALDLL") bench.sh makes large, and links the installer's own objects
// (zeptal_core), so PlaceModule writes exactly as the installer does.
//
//   place_bench time <simulator folder> <copy source> <runs>
//       alternately, runs times each: PlaceModule into <folder>\Modules, and CopyFileA of
//       <copy source> into <folder>\Modules\copy.dll; both targets are deleted before each timed
//       operation. One untimed round of each comes first (caches, first writes). Prints one line
//       per operation and the medians.
//   place_bench memory baseline|place|copy <simulator folder>
//       the same set-up; "place" then calls PlaceModule once; "copy", the control, writes the
//       module the way a placement that copies the resource first would (a heap copy, then one
//       write). Prints the process's peak working set and peak private bytes.
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "base/payload.h"
#include "base/process_flags.h"
#include "install/install_log.h"
#include "install/install_run.h"
#include "install/install_target.h"
#include "placement/placement.h"

namespace {

// PROCESS_MEMORY_COUNTERS, looked up at run time (kernel32's K32 form, else psapi.dll from the
// system folder) so that nothing beyond this program links psapi.
struct MemoryCounters {
    DWORD cb;
    DWORD PageFaultCount;
    SIZE_T PeakWorkingSetSize, WorkingSetSize, QuotaPeakPagedPoolUsage, QuotaPagedPoolUsage,
        QuotaPeakNonPagedPoolUsage, QuotaNonPagedPoolUsage, PagefileUsage, PeakPagefileUsage;
};
typedef BOOL(WINAPI* GetMemoryInfoFn)(HANDLE, MemoryCounters*, DWORD);

bool ReadMemory(MemoryCounters* counters) {
    GetMemoryInfoFn get = reinterpret_cast<GetMemoryInfoFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "K32GetProcessMemoryInfo")));
    if (!get) {
        char path[MAX_PATH];
        UINT n = GetSystemDirectoryA(path, MAX_PATH - 12);
        strcpy(path + n, "\\psapi.dll");
        HMODULE psapi = LoadLibraryA(path);
        if (psapi)
            get = reinterpret_cast<GetMemoryInfoFn>(
                reinterpret_cast<void*>(GetProcAddress(psapi, "GetProcessMemoryInfo")));
    }
    memset(counters, 0, sizeof *counters);
    counters->cb = sizeof *counters;
    return get && get(GetCurrentProcess(), counters, sizeof *counters);
}

// The run state as the driver sets it up before the stages of one installation.
void SetUp(const char* folder, InstallTarget* target) {
    appInstance = GetModuleHandleA(NULL);
    silentMode = true;
    ResetInstallLog();
    ResetInstallRun();
    installRun.fixedFileTime = MakeFixedFileTime();
    lstrcpynA(installRun.workingPath, folder, MAX_PATH);
    memset(target, 0, sizeof *target);
    BeginTarget(*target, 1);
}

double Now() {
    static LARGE_INTEGER frequency;
    if (!frequency.QuadPart) QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return (double)t.QuadPart / (double)frequency.QuadPart;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int Time(const char* folder, const char* source, int runs) {
    char module[MAX_PATH], copy[MAX_PATH];
    snprintf(module, sizeof module, "%s\\Modules\\ZEPTAL.DLL", folder);
    snprintf(copy, sizeof copy, "%s\\Modules\\copy.dll", folder);
    Payload payload = LoadPayload(kModuleResourceId, kModuleResourceType);
    if (!payload.ok) {
        fprintf(stderr, "no module resource\n");
        return 1;
    }
    std::vector<double> placed, copied;
    for (int i = -2; i < 2 * runs; ++i) {
        bool warmUp = i < 0;
        // Alternate, and swap the order every other round, so that neither side always follows
        // the other.
        bool place = warmUp ? i == -2 : (i % 2 == 0) == ((i / 2) % 2 == 0);
        DeleteFileA(module);
        DeleteFileA(copy);
        if (place) {
            InstallTarget target;
            SetUp(folder, &target);
            double t0 = Now();
            PlacementResult result = PlaceModule(target);
            double t = Now() - t0;
            if (result != PlacementResult::Placed) {
                fprintf(stderr, "PlaceModule failed:\n%s\n", installLog.text);
                return 1;
            }
            if (warmUp) continue;
            placed.push_back(t);
            printf("  PlaceModule  %8.1f ms\n", t * 1000);
        } else {
            double t0 = Now();
            BOOL ok = CopyFileA(source, copy, FALSE);
            double t = Now() - t0;
            if (!ok) {
                fprintf(stderr, "CopyFileA failed: %lu\n", GetLastError());
                return 1;
            }
            if (warmUp) continue;
            copied.push_back(t);
            printf("  CopyFileA    %8.1f ms\n", t * 1000);
        }
        fflush(stdout);
    }
    double p = Median(placed), c = Median(copied);
    printf("module size         %lu bytes\n", (unsigned long)payload.size);
    printf("median PlaceModule  %.1f ms (%d runs)\n", p * 1000, runs);
    printf("median CopyFileA    %.1f ms (%d runs)\n", c * 1000, runs);
    printf("ratio               %.3f (target <= 1.1): %s\n", p / c, p / c <= 1.1 ? "met" : "NOT MET");
    return 0;
}

int Memory(const char* mode, const char* folder) {
    InstallTarget target;
    SetUp(folder, &target);
    if (strcmp(mode, "place") == 0 && PlaceModule(target) != PlacementResult::Placed) {
        fprintf(stderr, "PlaceModule failed:\n%s\n", installLog.text);
        return 1;
    }
    if (strcmp(mode, "copy") == 0) {
        Payload payload = LoadPayload(kModuleResourceId, kModuleResourceType);
        void* copy = payload.ok ? HeapAlloc(GetProcessHeap(), 0, payload.size) : NULL;
        char path[MAX_PATH];
        snprintf(path, sizeof path, "%s\\Modules\\ZEPTAL.DLL", folder);
        HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
        if (!copy || file == INVALID_HANDLE_VALUE) {
            fprintf(stderr, "copy control failed\n");
            return 1;
        }
        memcpy(copy, payload.data, payload.size);
        DWORD written = 0;
        WriteFile(file, copy, payload.size, &written, NULL);
        CloseHandle(file);
        HeapFree(GetProcessHeap(), 0, copy);
    }
    MemoryCounters counters;
    if (!ReadMemory(&counters)) {
        fprintf(stderr, "GetProcessMemoryInfo is not available\n");
        return 1;
    }
    printf("%lu %lu\n", (unsigned long)counters.PeakWorkingSetSize, (unsigned long)counters.PeakPagefileUsage);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && strcmp(argv[1], "time") == 0) return Time(argv[2], argv[3], atoi(argv[4]));
    if (argc == 4 && strcmp(argv[1], "memory") == 0) return Memory(argv[2], argv[3]);
    fprintf(stderr, "usage: place_bench time <folder> <copy source> <runs> | memory baseline|place|copy <folder>\n");
    return 2;
}
