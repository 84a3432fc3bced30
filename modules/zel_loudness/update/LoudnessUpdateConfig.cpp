#include "update/LoudnessUpdateConfig.h"

LoudnessUpdateConfig LoudnessUpdateConfig::standard()
{
    return { ZEL_UPDATE_ENDPOINT, ZEL_MAKER_WEBSITE, ZEL_DOCUMENTATION_SITE };
}

juce::String LoudnessUpdateConfig::feedAddress() const
{
    return endpoint.trimCharactersAtEnd ("/") + "/update/latest.json";
}
