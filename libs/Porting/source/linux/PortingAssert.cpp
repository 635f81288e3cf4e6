/*
 * Prints the failed expression with its file and line, then aborts.
 */
#include "PortingAssert.h"

#include <cstdio>
#include <cstdlib>

void PortingAssertFail(const char* inExpression, const char* inFile, unsigned inLine, const char* /*inFunction*/)
{
    std::fprintf(stderr, "%s:%u: PortingAssertFail \"%s\"\n", inFile, inLine, inExpression);
    // Flushed before abort so the report is written.
    std::fflush(stderr);
    std::abort();
}
