// A driver library that exports only a few of the entry points the link needs.
#include "device/D2xx.h"

using namespace helvor::d2xx;

extern "C" __attribute__((visibility("default"))) FT_STATUS FT_CreateDeviceInfoList(DWORD* count)
{
    *count = 1;
    return FT_OK;
}

extern "C" __attribute__((visibility("default"))) BOOL FT_W32_CloseHandle(FT_HANDLE)
{
    return 1;
}
