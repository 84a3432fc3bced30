#pragma once

// The fixed catalogue of the parameter store: for every typed index its identifier, texts,
// host range and declaration, and the value a full reset writes. Indices are never renumbered;
// a parameter whose meaning changed gets a new index with a version suffix.
// Every text is a static constant, so looking one up never allocates.

#include "PluginParameterIndex.h"

#include <cstdint>

constexpr int PLUGIN_PARAM_FLOAT_COUNT = 207;
constexpr int PLUGIN_PARAM_INT_COUNT = 75;
constexpr int PLUGIN_PARAM_BOOL_COUNT = 87;

// Which deliverables offer the parameter to the host.
enum class HostExposure : std::uint8_t
{
    none,
    both,
    pluginOnly,
    standaloneOnly,
};

// What a full reset writes into the parameter.
enum class ParameterDefault : std::uint8_t
{
    none,           // never written: keeps its current value (0 in a new store)
    reset,          // written by every full reset
    blockSizeGroup, // written only when the reset includes the block size
    hostDependent,  // bool written as true in the plug-in, false in the stand-alone program
};

struct FloatParameterInfo
{
    const char* id;
    const char* name;
    const char* label;
    const char* description;
    float hostMin;
    float hostMax;
    float hostStep;
    float hostCentre; // +infinity when the host range has no centre
    bool symmetricSkew;
    HostExposure host;
    bool automatable;
    ParameterDefault defaultKind;
    float defaultValue;
};

struct IntParameterInfo
{
    const char* id;
    const char* name;
    const char* description;
    int hostMin;
    int hostMax;
    HostExposure host;
    bool automatable;
    ParameterDefault defaultKind;
    int defaultValue;
};

struct BoolParameterInfo
{
    const char* id;
    const char* name;
    const char* label;
    const char* description;
    HostExposure host;
    bool automatable;
    ParameterDefault defaultKind;
    bool defaultValue;
};

// Whole rows; an index out of range gives row 0.
const FloatParameterInfo& floatParameterInfo (int index) noexcept;
const IntParameterInfo& intParameterInfo (int index) noexcept;
const BoolParameterInfo& boolParameterInfo (int index) noexcept;

// Out of range, identifiers and names give the texts of index 0; float labels and
// descriptions give the empty text; int descriptions and all bool texts give index 0's.
const char* floatParameterId (int index) noexcept;
const char* floatParameterName (int index) noexcept;
const char* floatParameterLabel (int index) noexcept;
const char* floatParameterDescription (int index) noexcept;

const char* intParameterId (int index) noexcept;
const char* intParameterName (int index) noexcept;
const char* intParameterDescription (int index) noexcept;

const char* boolParameterId (int index) noexcept;
const char* boolParameterName (int index) noexcept;
const char* boolParameterLabel (int index) noexcept;
const char* boolParameterDescription (int index) noexcept;

// Kind numbering of writes and identifier lookups: 0 float, 1 int, 2 bool; any other kind
// gives the empty text.
const char* parameterIdOfKind (int kind, int index) noexcept;

// Typed index of an identifier, or -1 when no parameter of that kind has it.
int findFloatParameter (const char* id) noexcept;
int findIntParameter (const char* id) noexcept;
int findBoolParameter (const char* id) noexcept;
