/*
 * The base generator's GenerateEvent does nothing, so writes through it make no events.
 */
#include "EventGenerator.h"

void CEventGenerator::GenerateEvent(int, const CIndex&, const CParmVal&)
{
}
