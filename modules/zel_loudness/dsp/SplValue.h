#pragma once

// A named reference sound pressure level, and the reader of the JSON list that names them:
// { "spl": [ { "name": "...", "spl": 79 }, ... ] }. The reader never fails: text that is not
// JSON or holds no "spl" array gives an empty list, an element without a name is skipped, and a
// missing or non-finite level reads as the default reference level of 83 dB SPL.

#include "dsp/LoudnessContourType.h"

#include <string>
#include <vector>

struct SplValue
{
    std::string name;
    double spl = defaultReferenceSpl;
};

std::vector<SplValue> parseSplValues (const std::string& jsonText);
