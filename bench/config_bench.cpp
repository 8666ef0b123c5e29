// Silent add + remove through SQLConfigDataSource against the installer writing the keys itself (P1a) and
// against a minimal setup library (P1b); then with the setup library, and the engine's utility library, kept
// loaded by the host, to show what the loads cost.
#include <windows.h>

#include <odbcinst.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/common/bench_bed.h"
#include "bench/common/bench_support.h"

using namespace kelbench;

namespace {

// All sides work on this one data source, so each timed call has to remove it again before the
// next one starts.
constexpr const char* kDsn = "KelBenchConfig";

// One timed call is both requests together. If the add fails, the removal is not tried and the
// call counts as failed.
bool AddAndRemove(const char* driver, const std::string& addAttributes, const std::string& removeAttributes) {
    return SQLConfigDataSource(nullptr, ODBC_ADD_DSN, driver, addAttributes.c_str()) &&
           SQLConfigDataSource(nullptr, ODBC_REMOVE_DSN, driver, removeAttributes.c_str());
}

// The calls the installer would make if the keys were written without any setup library.
bool WriteDirectly(const std::vector<std::string>& keys) {
    // The section is made first, then the keys go into it. The keys are the ones read back after a
    // real add, so this side stores the same content as the setup library.
    if (!SQLWriteDSNToIni(kDsn, kKelDriver)) return false;
    for (const std::string& pair : keys) {
        // The split is at the first equals sign, so a value may hold more of them: "A=b=c" gives
        // the key "A" and the value "b=c".
        const std::size_t equals = pair.find('=');
        if (!SQLWritePrivateProfileString(kDsn, pair.substr(0, equals).c_str(), pair.substr(equals + 1).c_str(),
                                          "odbc.ini"))
            return false;
    }
    return SQLRemoveDSNFromIni(kDsn) != FALSE;
}

// Holds one reference to a module for a scope. While it lives, loads and frees of the same library
// by others only change its reference count, so the cost of mapping and starting it falls away.
struct Library {
    // The altered search path makes the loader look for the library's own dependencies in its
    // folder first, instead of this program's.
    explicit Library(const std::string& path) : module(LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) {
        if (module == nullptr) Fail("cannot load " + path);
    }
    ~Library() { FreeLibrary(module); }
    // A copy would free the same reference twice.
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    HMODULE module;
};

}  // namespace

int main(int argc, char** argv) {
    const Options options(argc, argv);
    Bed bed(SetupPathOption(options.value("setup")));
    kel::recinst::ScopedDataSource cleanup(kDsn);

    const std::string add = AttributeList({std::string("DSN=") + kDsn, std::string("DBQ=") + kDemoDatabase});
    const std::string remove = AttributeList({std::string("DSN=") + kDsn});
    // One untimed add finds out what the setup library stores. The keys must be read before the
    // removal, which deletes them.
    if (!SQLConfigDataSource(nullptr, ODBC_ADD_DSN, kKelDriver, add.c_str())) Fail("the silent add failed");
    std::vector<std::string> keys = StoredKeys(kDsn);
    if (!SQLConfigDataSource(nullptr, ODBC_REMOVE_DSN, kKelDriver, remove.c_str())) Fail("the removal failed");
    // Without this check the direct side would write only a bare section and the comparison would
    // mean little.
    if (keys.empty()) Fail("the silent add stored no key");
    std::printf("keys a silent add stores:");
    for (const auto& k : keys) std::printf(" %s", k.c_str());
    std::printf("\n");

    // The minimal library is handed every stored key ready made, after the DSN, while the removal
    // list is the same for both drivers.
    std::vector<std::string> floorPairs{std::string("DSN=") + kDsn};
    floorPairs.insert(floorPairs.end(), keys.begin(), keys.end());
    const std::string floorAdd = AttributeList(floorPairs);

    const Side ours{"SQLConfigDataSource add + remove, kelsetup.dll",
                    [&] { return AddAndRemove(kKelDriver, add, remove); }};
    const Side direct{"SQLWriteDSNToIni + SQLWritePrivateProfileString + SQLRemoveDSNFromIni",
                      [&] { return WriteDirectly(keys); }};
    const Side minimal{"SQLConfigDataSource add + remove, minimal C setup library",
                       [&] { return AddAndRemove(kFloorDriver, floorAdd, remove); }};
    // A failed P1a skips P1b and all that follows.
    bool ok = Compare("P1a", "silent add + remove against the keys written directly", options, ours, direct) &&
              Compare("P1b", "silent add + remove against a minimal setup library", options, ours, minimal);
    if (ok) {
        // The entry library loads its implementation for each call; the host holding both keeps both loaded.
        const Library setup(bed.setupPath());
        const std::string folder = bed.setupPath().substr(0, bed.setupPath().find_last_of("\\/") + 1);
        const Library implementation(folder + "kelsetupimpl.dll");
        // The timed body is the one of P1a; only the libraries held around it differ, so the gap
        // between the two figures is the cost of loading.
        const Side kept{"the same, kelsetup.dll and kelsetupimpl.dll kept loaded", ours.once};
        ok = Compare("P1c", "silent add + remove, setup library kept loaded, against the keys written directly",
                     options, kept, direct);
        if (ok) {
            // The first two libraries are still held here, so P1d adds the utility library to what
            // P1c keeps loaded.
            const Library utility(kelsim::testing::SimulatedEngine::ToAnsi(bed.engine().utilityPath()));
            const Side both{"the same, the setup library and kelutil.dll kept loaded", ours.once};
            ok = Compare("P1d", "silent add + remove, setup and utility libraries kept loaded, against the keys "
                         "written directly", options, both, direct);
        }
    }
    return ok ? 0 : 1;
}
