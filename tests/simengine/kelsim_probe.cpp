// Second process for the simulated engine tests: looks up or creates databases through an installation's kelutil.
//   kelsim_probe DLL has NAME                        exit 0 when 4116 finds NAME and 4117 lists it (any case), 100 when not
//   kelsim_probe DLL create PREFIX COUNT DICT [EVENT]  creates PREFIX0..PREFIX<COUNT-1> (unbound, sharing DICT),
//                                                    after EVENT is set when given (the semaphore EVENT-ready
//                                                    released once it waits); exit 0 or the first bad status
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "tests/simengine/sim_client.h"

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) return 200;
    simtest::Utility utility;
    if (!utility.load(argv[1])) return 201;
    const std::wstring command = argv[2];
    if (command == L"has") {
        const std::string name = simtest::Narrow(argv[3]);
        kelsim::DatabaseEntry found;
        std::vector<std::string> names;
        std::size_t returned = 0;
        const std::uint16_t listed = utility.names(20 * 1000, names, returned);
        if (listed != 0) return listed;
        const bool inList = std::any_of(names.begin(), names.end(),
                                        [&name](const std::string& n) { return _stricmp(n.c_str(), name.c_str()) == 0; });
        return utility.info(name, found) == 0 && inList ? 0 : 100;
    }
    if (command == L"create" && argc >= 6) {
        const std::string prefix = simtest::Narrow(argv[3]);
        const int count = _wtoi(argv[4]);
        const std::string dictionary = simtest::Narrow(argv[5]);
        if (argc >= 7) {
            // Said through the semaphore EVENT-ready before it waits for the event.
            kel::UniqueHandle go(::OpenEventW(SYNCHRONIZE, FALSE, argv[6]));
            const kel::UniqueHandle ready(
                ::OpenSemaphoreW(SEMAPHORE_MODIFY_STATE, FALSE, (std::wstring(argv[6]) + L"-ready").c_str()));
            if (!go || !ready || !::ReleaseSemaphore(ready.get(), 1, nullptr)) return 202;
            if (::WaitForSingleObject(go.get(), 60000) != WAIT_OBJECT_0) return 202;
        }
        for (int i = 0; i < count; ++i) {
            const std::uint16_t status = utility.create(prefix + std::to_string(i), dictionary, false, false, false);
            if (status != 0) return status;
        }
        return 0;
    }
    return 200;
}
