#pragma once

#include "KUPHeader.h"
#include "KUPImage.h"

#include <memory>
#include <vector>

// A firmware image read from a file: the header and the images in file order.
class CKUPData
{
public:
    CKUPHeader mHeader;
    std::vector<std::unique_ptr<CKUPImage>> mImages;
};
