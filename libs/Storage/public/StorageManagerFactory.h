#pragma once

class CStorageManager;

class CStorageManagerFactory
{
public:
    // A new manager for the host's files; the caller deletes it.
    static CStorageManager* Make();
};
