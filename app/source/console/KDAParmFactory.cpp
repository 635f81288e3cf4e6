/*
 * Builds a parameter factory whose events go through a CKDAEventGenerator.
 */
#include "KDAParmFactory.h"

#include "KDAEventGenerator.h"

CKDAParmFactory::CKDAParmFactory() : CParmFactory(CKDAEventGenerator::Make())
{
}
