/*
 * Builds each parameter from its info, handing it the event generator given at construction.
 */
#include "ParmFactory.h"

CParmFactory::CParmFactory(const CHandle<CEventGenerator>& inGenerator) : mGenerator(inGenerator)
{
}

CParmFactory::~CParmFactory() = default;

CHandle<CParameter> CParmFactory::CreateParm(const CParmInfo& inInfo)
{
    return CHandle<CParameter>(new CParameter(inInfo, mGenerator));
}
