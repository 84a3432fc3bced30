#include "dsp/MeasurementType.h"

namespace
{
bool isWithin (int value, int lowest, int highest) noexcept
{
    return value >= lowest && value <= highest;
}
} // namespace

bool isLoudnessMeasurementType (int type) noexcept
{
    switch (type)
    {
        case LOUDNESS_TYPE_MOMENTARY:
        case LOUDNESS_TYPE_SHORT_TERM:
        case LOUDNESS_TYPE_MOMENTARY_LINKED:
        case LOUDNESS_TYPE_SHORT_TERM_LINKED:
        case LOUDNESS_TYPE_INTEGRATED:
        case LOUDNESS_TYPE_INTEGRATED_LINKED:
            return true;
        default:
            return false;
    }
}

bool isIntegratedMeasurementType (int type) noexcept
{
    return type == LOUDNESS_TYPE_INTEGRATED || type == LOUDNESS_TYPE_INTEGRATED_LINKED;
}

bool isPeakMeasurementType (int type) noexcept
{
    switch (type)
    {
        case LOUDNESS_TYPE_TRUE_PEAK:
        case LOUDNESS_TYPE_PEAK:
        case LOUDNESS_TYPE_TRUE_PEAK_LINKED:
        case LOUDNESS_TYPE_PEAK_LINKED:
            return true;
        default:
            return false;
    }
}

bool isLinkedMeasurementType (int type) noexcept
{
    return isWithin (type, LOUDNESS_TYPE_MOMENTARY_LINKED, LOUDNESS_TYPE_PEAK_LINKED)
           || type == LOUDNESS_TYPE_INTEGRATED_LINKED;
}

MeasurementType meterTypeWithLink (int baseType, bool linked) noexcept
{
    if (isWithin (baseType, 1, 4))
        return static_cast<MeasurementType> (linked ? baseType + LOUDNESS_TYPE_MOMENTARY_LINKED : baseType);

    if (baseType == 5)
        return linked ? LOUDNESS_TYPE_INTEGRATED_LINKED : LOUDNESS_TYPE_INTEGRATED;

    return linked ? LOUDNESS_TYPE_MOMENTARY_LINKED : LOUDNESS_TYPE_MOMENTARY;
}

MeasurementType unlinkedMeasurementType (int type) noexcept
{
    static constexpr MeasurementType unlinked[] = {
        LOUDNESS_TYPE_SHORT_TERM, LOUDNESS_TYPE_RMS, LOUDNESS_TYPE_TRUE_PEAK, LOUDNESS_TYPE_PEAK,
        LOUDNESS_TYPE_MOMENTARY, LOUDNESS_TYPE_SHORT_TERM, LOUDNESS_TYPE_RMS, LOUDNESS_TYPE_TRUE_PEAK,
        LOUDNESS_TYPE_PEAK, LOUDNESS_TYPE_INTEGRATED, LOUDNESS_TYPE_INTEGRATED
    };
    return isWithin (type, LOUDNESS_TYPE_SHORT_TERM, LOUDNESS_TYPE_INTEGRATED_LINKED) ? unlinked[type - LOUDNESS_TYPE_SHORT_TERM]
                                                                                  : LOUDNESS_TYPE_MOMENTARY;
}
