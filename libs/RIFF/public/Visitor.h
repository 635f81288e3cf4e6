/*
 * Gives visitors a virtual destructor, so they can be deleted through a base pointer.
 */
#pragma once

class CVisitor
{
public:
    virtual ~CVisitor() = default;
};
