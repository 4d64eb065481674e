/*
 * Creates an engine for the directory in the first argument, or the current one, counts the
 * drivers its driver system lists, prints that number and frees the engine.
 */
#include <Lantern.h>

#include <stdio.h>

int main(int argc, char **argv)
{
    Engine *E = Engine_Create(nullptr, "consumer", argc > 1 ? argv[1] : ".", ENGINE_VERSION);
    if (!E)
        return 1;
    int Count = 0;
    for (DriverRecord *D = DriverSystem_GetNextDriver(Engine_GetDriverSystem(E), nullptr); D;
         D = DriverSystem_GetNextDriver(Engine_GetDriverSystem(E), D))
        Count++;
    printf("drivers: %d\n", Count);
    Engine_Free(E);
    return 0;
}
