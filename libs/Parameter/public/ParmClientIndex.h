#pragma once

#include "Index.h"

// An index that also names the component making a change, so that a window
// can recognise and ignore its own changes when they come back as events.
class CParmClientIndex : public CIndex
{
public:
    CParmClientIndex();
    CParmClientIndex(uint8_t inClientID, uint16_t inIndex);
    // Any index, with its client id replaced.
    CParmClientIndex(uint8_t inClientID, const CIndex& inIndex);

    uint8_t GetParmClientID() const override;

private:
    uint8_t mClientID;
};
