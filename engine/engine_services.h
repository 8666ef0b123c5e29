// The core services the engine access uses, reached through one table so that tests can observe the calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/ktsys.h"

namespace kel {

struct EngineServices {
    int32_t(KTAPI* registryGetValue)(int32_t root, const wchar_t* keyPath, const wchar_t* valueName, uint32_t* type,
                                     void* buffer, uint32_t* size);
    int32_t(KTAPI* libOpen)(const wchar_t* path, KTLibHandle* handle);
    int32_t(KTAPI* libGetSymbol)(KTLibHandle handle, const wchar_t* name, void** entry);
    int32_t(KTAPI* libClose)(KTLibHandle handle);
    int32_t(KTAPI* fileOpen)(const wchar_t* path, uint32_t access, uint32_t mode, KTFileHandle* handle);
    int32_t(KTAPI* fileClose)(KTFileHandle handle);
    // Request buffers and path buffers; allocate returns null on failure.
    void* (*allocate)(std::size_t bytes);
    void (*release)(void* block);
};

// The table in use: the core services library and the C heap unless a test replaced it.
const EngineServices& Services();

// The table that forwards to the core services library and the C heap.
const EngineServices& DefaultEngineServices();

// Replaces the table for tests (null restores the default); the table must outlive its use.
void SetEngineServices(const EngineServices* services);

}  // namespace kel
