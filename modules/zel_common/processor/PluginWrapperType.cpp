#include "processor/PluginWrapperType.h"

bool isModeOneOrTwo (int wrapperType) noexcept
{
    return wrapperType == 1 || wrapperType == 2;
}
