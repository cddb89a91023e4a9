#include "base/process_flags.h"

bool silentMode;
bool diagnosticMode;
HINSTANCE appInstance;
