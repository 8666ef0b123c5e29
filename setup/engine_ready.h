// The engine readiness check of an add or configure request.
#pragma once

#include <windows.h>

#include <cstdint>

namespace kel {

// The engine kind (1, 5 or 25) of a reachable engine, or -1; with a parent window a failure is explained.
int CheckEngineReady(HWND parent);

// The first half of the check, which shows nothing: the kind of an engine that answers the version query as it
// runs (kind 1, then 5), or 0.
int RunningEngineKind();

// The second half, after RunningEngineKind found none: the workstation engine started through the engine core and
// asked again; the kind, or -1, with a parent window a failure explained.
int StartEngineOrExplain(HWND parent);

// Starts the engine utility library if the request count left its start to the first use (see
// SetupContext::utilityStartPending); any thread may make it, one at a time.
void MakePendingEngineStart();

// The kind a successful version query stands for: 25 for version 10 or more, else the queried kind.
int EngineKindForVersion(int queriedKind, uint32_t version);

}  // namespace kel
