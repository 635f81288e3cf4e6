#pragma once

// Reports a failed assertion as one line on standard error and ends the
// process. Assertions guard programming errors only.
[[noreturn]] void PortingAssertFail(const char* inExpression, const char* inFile, unsigned inLine,
                                    const char* inFunction);

#define PORTING_ASSERT(expr) ((expr) ? static_cast<void>(0) : PortingAssertFail(#expr, __FILE__, __LINE__, __func__))
