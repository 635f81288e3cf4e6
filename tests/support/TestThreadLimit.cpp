#include "TestThreadLimit.h"

#include <sys/resource.h>
#include <unistd.h>

namespace NKDATest {

bool ForbidNewThreads()
{
    // The process limit holds for every user but one with the privilege to
    // pass it: such a child becomes "nobody" first.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
        return false;
    const rlimit none = {0, 0};
    return setrlimit(RLIMIT_NPROC, &none) == 0;
}

} // namespace NKDATest
