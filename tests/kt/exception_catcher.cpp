// A DLL of its own that calls into ktobj.dll and catches what it throws, as the setup library does at its
// boundaries: proves that an exception crosses from one DLL into another.
#include <windows.h>

#include <cstdint>

#include "kt/Exception.h"
#include "kt/String.h"
#include "kt/i18n/StringBundle.h"

extern "C" __declspec(dllexport) int32_t CatchFromClassLibrary(int32_t* result) {
    try {
        kt::i18n::StringBundle::getBundle(kt::String(L"no_such_bundle_anywhere", -1, 0), nullptr);
        return 0;  // nothing thrown
    } catch (const kt::ResultException& e) {
        *result = static_cast<int32_t>(e.getResult());
        return 1;  // caught by its most derived type
    } catch (const kt::Exception&) {
        return 2;
    } catch (...) {
        return 3;
    }
}
