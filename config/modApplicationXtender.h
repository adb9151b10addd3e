// How the configuration program finds the installed AX generation and points a new AX
// database object at that generation's settings before it logs in. No windows here.
#pragma once

#include <cstdint>

#include "shared/platform/ax/Ax.h"

namespace tq {

// The installed AX generation: 5, 4, or -1 when no AX is found. Reads the registry keys that
// AX's own installers leave; never fails (missing keys and values count as absent).
std::int16_t GetAxVersion();

// Sets the object's RegistryKey and calls its LoadDXSettings for the generation found.
// Every creator of a database object calls this between creating it and calling Login.
// Errors of the object's members propagate as ComError.
void LoadAxSettings(ax::Database& database);

// The exact aex32.exe length of generation 5.
inline constexpr std::uintmax_t kGeneration5ComponentLength = 3850240;

}  // namespace tq
