// Gives back, when a simulated engine library is unloaded, what its statically linked C++ runtime keeps.
#pragma once

namespace kelsim {

// For DllMain's DLL_PROCESS_DETACH. Each library carries its own copy of the C++ runtime, whose exception
// emergency pool is allocated at load and otherwise never freed: a client that loads and frees the library for
// every request, as the setup library does with the utility library, would lose about 4 KiB each time. At
// process exit (reserved not null) nothing is done, since the heap goes with the process.
void ReleaseRuntimeOnUnload(void* reserved);

}  // namespace kelsim
