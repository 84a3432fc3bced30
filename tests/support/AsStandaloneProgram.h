#pragma once

// The test process passes for the stand-alone program while one of these lives, and for the
// plug-in again afterwards: a plug-in that no ARA host binds shows its editor's notice instead
// of the visualisation, so tests of what the visualisation shows hold one around their editor.

#include "util/PluginHostKind.h"

struct AsStandaloneProgram
{
    AsStandaloneProgram() { setPluginRunsStandalone (true); }
    ~AsStandaloneProgram() { setPluginRunsStandalone (false); }
    AsStandaloneProgram (const AsStandaloneProgram&) = delete;
    AsStandaloneProgram& operator= (const AsStandaloneProgram&) = delete;
};
