/*
 * The constructor lowers the soft file-size limit; the destructor puts the earlier soft value
 * back, and only when mSet is true.
 */
#include "FileSizeLimit.h"

#include <csignal>
#include <sys/resource.h>

namespace NKDATest {

CFileSizeLimit::CFileSizeLimit(uint64_t inBytes) : mOldSoft(RLIM_INFINITY), mSet(false)
{
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    // A hard limit below inBytes can not be met, so the object stays unset and the limit is left
    // as it was.
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < inBytes))
        return;
    mOldSoft = limit.rlim_cur;
    limit.rlim_cur = static_cast<rlim_t>(inBytes);
    mSet = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

CFileSizeLimit::~CFileSizeLimit()
{
    if (!mSet)
        return;
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(mOldSoft);
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

} // namespace NKDATest
