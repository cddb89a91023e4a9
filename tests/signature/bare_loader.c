// Loads "wintrust.dll" by its bare name and ends: exit code 0 when a library came back. Placed
// beside a planted copy, it shows that a load by bare name finds the plant.
#include <windows.h>

int main(void)
{
    return LoadLibraryA("wintrust.dll") != NULL ? 0 : 1;
}
