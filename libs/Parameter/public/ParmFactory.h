/*
 * Declares a factory holding one event-generator handle given at construction; CreateParm is
 * virtual so a subclass can change how a description becomes a parameter, and copies are
 * disallowed.
 */
#pragma once

#include "EventGenerator.h"
#include "Handle.h"
#include "Parameter.h"

class CParmInfo;

// Makes parameters, each bound to the factory's one event generator.
class CParmFactory
{
public:
    explicit CParmFactory(const CHandle<CEventGenerator>& inGenerator);
    virtual CHandle<CParameter> CreateParm(const CParmInfo& inInfo);
    virtual ~CParmFactory();

    CParmFactory(const CParmFactory&) = delete;
    CParmFactory& operator=(const CParmFactory&) = delete;

    const CHandle<CEventGenerator>& GetGenerator() const { return mGenerator; }

private:
    CHandle<CEventGenerator> mGenerator;
};
