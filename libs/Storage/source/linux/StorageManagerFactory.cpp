/*
 * Returns a newly allocated POSIX storage manager behind the generic interface.
 */
#include "StorageManagerFactory.h"

#include "PosixStorageManager.h"

CStorageManager* CStorageManagerFactory::Make()
{
    return new CPosixStorageManager();
}
