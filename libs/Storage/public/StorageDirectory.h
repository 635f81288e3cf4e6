#pragma once

// An open directory of a storage medium. No medium of this host supports
// directories; the type exists for the storage manager's interface.
class CStorageDirectory
{
public:
    virtual ~CStorageDirectory() = default;
};
