#pragma once

// The product's name, which its windows show; the processor names itself with it.
inline constexpr const char* pluginProductName = "ZEL Vantorin";
