#pragma once

// The host declaration table: which parameters of the catalogue this product offers to the host,
// and in which order. The order is the host parameter numbering, so it never changes; ranges,
// steps, centres, skews and automation flags come from the catalogue rows.

#include <functional>

// Receives one call per declared parameter. All three callbacks must be set: calling the table
// with one missing throws std::bad_function_call when that kind is first reached.
struct ParameterRangeVisitor
{
    // centre is +infinity when the range has no centre.
    std::function<void (int index, float min, float max, float interval, bool automatable, float centre, bool symmetricSkew)> onFloat;
    std::function<void (int index, int min, int max, bool automatable)> onInt;
    std::function<void (int index, bool automatable)> onBool;
};

// Walks the declarations of the deliverable this process runs as (plug-in or stand-alone
// program), on the caller's thread.
void forEachParameterRange (const ParameterRangeVisitor& visitor);
