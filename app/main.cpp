/*
 * Hands the command line to RunPelmora and returns its result as the program's exit status.
 */
#include "StartUp.h"

int main(int argc, char *argv[])
{
    return pelmora::RunPelmora(argc, argv);
}
