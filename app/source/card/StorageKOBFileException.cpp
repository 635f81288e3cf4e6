/*
 * Supplies the fixed message the archive-file exception reports.
 */
#include "StorageKOBFileException.h"

const char* CStorageKOBFileException::what() const noexcept
{
    return "CStorageKOBFile had an error.";
}
