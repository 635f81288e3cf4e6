#pragma once

#include "KUPMemoryBlock.h"

#include <memory>
#include <vector>

// One image of a firmware file: its memory blocks in file order.
class CKUPImage
{
public:
    bool mPobs = false; // "pobs": the image belongs to the boot loader
    std::vector<std::unique_ptr<CKUPMemoryBlock>> mMemoryBlocks;
};
