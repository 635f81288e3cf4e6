#pragma once

#include "ParmFactory.h"

// The factory that main installs in the parameter manager: every parameter
// it makes reports its writes to the application's event generator.
class CKDAParmFactory : public CParmFactory
{
public:
    CKDAParmFactory();
};
