#pragma once

// Which deliverable the process is. The stand-alone program declares itself once at start-up,
// before it builds any parameter store; everything else (the plug-in, test programs) keeps the
// default, the plug-in. Kept outside the framework so the parameter store needs no GUI library.

bool pluginRunsStandalone() noexcept;
void setPluginRunsStandalone (bool standalone) noexcept;
