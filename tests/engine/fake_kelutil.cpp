// A recording engine utility library for the gate tests: every export hands its call to the loading test program.
#include <windows.h>

#include <cstdint>

namespace {

using TestHook = std::uint32_t (*)(std::uint32_t id, const std::uint32_t* args, std::uint32_t count);

// The 32-bit result lets a test put garbage above the 16-bit status, which the gate must ignore.
std::uint32_t Forward(std::uint32_t id, const std::uint32_t* args, std::uint32_t count) {
    // A null module name means the program's executable, not this library, so the hook is found in
    // whichever program loaded it, without linking against it.
    const auto hook =
        reinterpret_cast<TestHook>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(nullptr), "KelTestUtilityCall")));
    // A program without the export gets all 16 status bits set, which cannot be mistaken for the 0
    // of an empty handler.
    return hook ? hook(id, args, count) : 0xFFFF;
}

// Keeps the low 32 bits of a pointer. In a 64-bit build the result serves for comparison only and
// cannot be turned back into a pointer.
std::uint32_t Word(const void* p) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)); }

}  // namespace

extern "C" {

__declspec(dllexport) std::uint32_t WINAPI DBUGetInfo(std::int32_t handle, std::uint16_t kind, std::uint16_t code,
                                                      std::uint32_t requestLength, void* request,
                                                      std::uint32_t answerLength, void* answer) {
    // Arguments keep their parameter order, so a handler finds the request at index 4 and the
    // answer at index 6. A handle of -1 arrives as 0xFFFFFFFF.
    const std::uint32_t args[] = {static_cast<std::uint32_t>(handle), kind, code, requestLength, Word(request),
                                  answerLength, Word(answer)};
    return Forward(0, args, 7);
}

#ifndef KEL_FAKE_WITHOUT_SETINFO
// The variant built without this export keeps the ids of the other functions, since each id is a
// fixed number.
__declspec(dllexport) std::uint32_t WINAPI DBUSetInfo(std::int32_t handle, std::uint16_t kind, std::uint16_t code,
                                                      std::uint32_t length, void* record) {
    const std::uint32_t args[] = {static_cast<std::uint32_t>(handle), kind, code, length, Word(record)};
    return Forward(1, args, 5);
}
#endif

__declspec(dllexport) std::uint32_t WINAPI DBUGetVersion(std::int32_t handle, std::uint16_t kind,
                                                         std::uint16_t reserved, std::uint32_t length, void* buffer) {
    const std::uint32_t args[] = {static_cast<std::uint32_t>(handle), kind, reserved, length, Word(buffer)};
    return Forward(2, args, 5);
}

__declspec(dllexport) std::uint32_t WINAPI DBUConnect(void* a, void* b, void* c, void* d) {
    const std::uint32_t args[] = {Word(a), Word(b), Word(c), Word(d)};
    return Forward(3, args, 4);
}

__declspec(dllexport) std::uint32_t WINAPI DBUDisconnect(void* a) {
    const std::uint32_t args[] = {Word(a)};
    return Forward(4, args, 1);
}

__declspec(dllexport) std::uint32_t WINAPI DBUStart(void* reserved) {
    const std::uint32_t args[] = {Word(reserved)};
    return Forward(5, args, 1);
}

// UnloadUtilityGate relies on this call being answered with 0, which an empty handler gives.
__declspec(dllexport) std::uint32_t WINAPI DBUStop(void* reserved) {
    const std::uint32_t args[] = {Word(reserved)};
    return Forward(6, args, 1);
}

__declspec(dllexport) std::uint32_t WINAPI KxListDSNs(void* a, void* b, void* c, void* d) {
    const std::uint32_t args[] = {Word(a), Word(b), Word(c), Word(d)};
    return Forward(7, args, 4);
}

}  // extern "C"
