// The engine readiness check of an add or configure request.
#pragma once

#include <windows.h>

#include <cstdint>

namespace kel {

// The engine kind (1, 5 or 25) of a reachable engine, or -1; with a parent window a failure is explained.
int CheckEngineReady(HWND parent);

// The kind a successful version query stands for: 25 for version 10 or more, else the queried kind.
int EngineKindForVersion(int queriedKind, uint32_t version);

}  // namespace kel
