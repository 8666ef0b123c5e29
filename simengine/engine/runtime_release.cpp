// Frees the statically linked C++ runtime's emergency pool when a simulated engine library is unloaded.
#include "simengine/engine/runtime_release.h"

namespace __gnu_cxx {
void __freeres();
}

namespace kelsim {

void ReleaseRuntimeOnUnload(void* reserved) {
    if (reserved == nullptr) __gnu_cxx::__freeres();
}

}  // namespace kelsim
