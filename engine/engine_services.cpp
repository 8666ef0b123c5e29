// The core services table of the engine access: the core services library and the C heap, or a test's table.
#include "engine/engine_services.h"

#include <cstdlib>

namespace kel {

namespace {

void* HeapAllocate(std::size_t bytes) { return std::malloc(bytes); }
void HeapRelease(void* block) { std::free(block); }

const EngineServices kDefaultServices = {
    KTRegistryGetValue, KTLibOpen, KTLibGetSymbol, KTLibClose, KTFileOpen, KTFileClose, HeapAllocate, HeapRelease,
};

const EngineServices* g_services = &kDefaultServices;

}  // namespace

const EngineServices& Services() { return *g_services; }

const EngineServices& DefaultEngineServices() { return kDefaultServices; }

void SetEngineServices(const EngineServices* services) { g_services = services ? services : &kDefaultServices; }

}  // namespace kel
