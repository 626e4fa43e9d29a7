/*
 * Passes the command line to TStartUp::Run and returns its result as the exit code.
 */
#include "app/StartUp.h"

int main(int argc, char *argv[])
{
    return TStartUp::Run(argc, argv);
}
