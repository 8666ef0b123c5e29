// A recording engine core library for the gate tests: every export hands its call to the loading test program.
#include <windows.h>

#include <cstdint>

namespace {

using TestHook = std::uint32_t (*)(std::uint32_t id, const std::uint32_t* args, std::uint32_t count);

// Ids the test program sees: the decorated exports, the plain ones, and the library's unload.
enum : std::uint32_t { kDecoratedOrbx = 0, kDecoratedAdmin = 1, kPlainOrbx = 10, kPlainAdmin = 11, kDetach = 99 };

std::uint32_t Forward(std::uint32_t id, const std::uint32_t* args, std::uint32_t count) {
    const auto hook = reinterpret_cast<TestHook>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(nullptr), "KelTestCoreCall")));
    return hook ? hook(id, args, count) : 0xFFFF;
}

std::uint32_t Word(const void* p) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)); }

// The 32-bit results let a test put garbage above the 16-bit status, which the gate must ignore.
std::uint32_t Orbx(std::uint32_t id, std::uint32_t op, void* a2, void* a3, void* a4, std::int32_t a5, void* a6,
                   void* a7, std::int32_t a8, std::int32_t a9, void* a10) {
    const std::uint32_t args[] = {op,      Word(a2), Word(a3), Word(a4), static_cast<std::uint32_t>(a5), Word(a6),
                                  Word(a7), static_cast<std::uint32_t>(a8), static_cast<std::uint32_t>(a9), Word(a10)};
    return Forward(id, args, 10);
}

std::uint32_t Admin(std::uint32_t id, std::int16_t query, void* a2, std::int32_t a3, void* a4, void* a5) {
    const std::uint32_t args[] = {static_cast<std::uint32_t>(static_cast<std::uint16_t>(query)), Word(a2),
                                  static_cast<std::uint32_t>(a3), Word(a4), Word(a5)};
    return Forward(id, args, 5);
}

}  // namespace

extern "C" {

std::uint32_t WINAPI orbxID(std::uint32_t op, void* a2, void* a3, void* a4, std::int32_t a5, void* a6, void* a7,
                            std::int32_t a8, std::int32_t a9, void* a10) {
    return Orbx(kDecoratedOrbx, op, a2, a3, a4, a5, a6, a7, a8, a9, a10);
}

std::uint32_t WINAPI OrbxidAdmin(std::int16_t query, void* a2, std::int32_t a3, void* a4, void* a5) {
    return Admin(kDecoratedAdmin, query, a2, a3, a4, a5);
}

std::uint32_t WINAPI PlainOrbxID(std::uint32_t op, void* a2, void* a3, void* a4, std::int32_t a5, void* a6, void* a7,
                                 std::int32_t a8, std::int32_t a9, void* a10) {
    return Orbx(kPlainOrbx, op, a2, a3, a4, a5, a6, a7, a8, a9, a10);
}

std::uint32_t WINAPI PlainOrbxidAdmin(std::int16_t query, void* a2, std::int32_t a3, void* a4, void* a5) {
    return Admin(kPlainAdmin, query, a2, a3, a4, a5);
}

}  // extern "C"

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    // Only a FreeLibrary that unmaps the library counts; process exit does not.
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) Forward(kDetach, nullptr, 0);
    return TRUE;
}
