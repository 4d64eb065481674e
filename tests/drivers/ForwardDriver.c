/*
 * ForwardDriver.c - a driver library whose DriverHook hands out the table
 * of the test program that loaded it (its exported EngineTestDriver_Hook),
 * so that binding goes through the real library loader while the tests
 * decide every answer of the driver.
 */
#include "DriverInterface/DriverInterface.h"

#include <dlfcn.h>

DRIVER_EXPORT int32_t DriverHook(DriverTable **Out)
{
    DriverHookFunction Hook = (DriverHookFunction)dlsym(RTLD_DEFAULT, "EngineTestDriver_Hook");

    return Hook ? Hook(Out) : 0;
}
