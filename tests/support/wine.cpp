/*
 * Detects Wine by an export that its ntdll adds; builds for other systems answer false.
 */
#include "tests/support/wine.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace sqlpane::test {

bool under_wine() {
#ifdef _WIN32
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
}

} // namespace sqlpane::test
