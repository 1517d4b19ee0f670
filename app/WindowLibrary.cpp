// The window and everything that needs Qt, as the library the program loads only when it
// needs them: a headless command runs without loading Qt at all.
#include "app/StartUp.h"

extern "C" __attribute__((visibility("default"))) int pelmora_run(int argc, char *argv[])
{
    return pelmora::RunPelmora(argc, argv);
}
