/*
 * Keeps a client id beside a copied index, reported by the GetParmClientID override; by default,
 * no indices and client 0.
 */
#include "ParmClientIndex.h"

CParmClientIndex::CParmClientIndex() : mClientID(0)
{
}

CParmClientIndex::CParmClientIndex(uint8_t inClientID, uint16_t inIndex) : CIndex(inIndex), mClientID(inClientID)
{
}

CParmClientIndex::CParmClientIndex(uint8_t inClientID, const CIndex& inIndex) : CIndex(inIndex), mClientID(inClientID)
{
}

uint8_t CParmClientIndex::GetParmClientID() const
{
    return mClientID;
}
