/*
 * Answers per frame-rate type code with switches: labels per second, real frames per second and
 * whether labels are dropped.
 */
#include "RateUtils.h"

int CRateUtils::GetSMPTETypeInteger(int8_t inFRVal)
{
    switch (inFRVal) {
    case 2:
        return 25;
    case 3:
        return 24;
    case 9:
        return 75;
    default:
        return 30;
    }
}

float CRateUtils::GetFrameRateFloat(int8_t inFRVal)
{
    switch (inFRVal) {
    case 2:
        return 25.0f;
    case 3:
        return 24.0f;
    case 4:
    case 5:
        return 29.97f;
    case 9:
        return 75.0f;
    default:
        return 30.0f; // 0, 1 and the codes without a rate of their own
    }
}

bool CRateUtils::IsDropFrame(int8_t inFRVal)
{
    // Only types 1 and 5 drop labels, and both count 30 labels per second above.
    return inFRVal == 1 || inFRVal == 5;
}
