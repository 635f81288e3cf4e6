/*
 * Passes the command line to KDAMain and returns its exit code.
 */
#include "KDAMain.h"

int main(int argc, char** argv)
{
    return KDAMain(argc, argv);
}
