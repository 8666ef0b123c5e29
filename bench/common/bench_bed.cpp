// The request benchmarks' bed: the simulated engine, its databases and the two drivers' registrations.
#include "bench/common/bench_bed.h"

#include <odbcinst.h>

#include <cstring>
#include <fstream>

#include "bench/common/bench_support.h"
#include "simengine/logic/store_format.h"

namespace kelbench {

Bed::Bed(const std::string& setupPath) : setupPath_(setupPath) {
    if (GetFileAttributesA(setupPath_.c_str()) == INVALID_FILE_ATTRIBUTES) Fail("no setup library at " + setupPath_);
    kelsim::testing::InstallOptions options;
    options.registerKeys = true;
    options.demoName = kDemoDatabase;
    engine_ = std::make_unique<kelsim::testing::SimulatedEngine>(options);
    if (!engine_->installed()) Fail("the simulated engine could not be installed");
    kel_ = std::make_unique<kel::recinst::ScopedDriver>(kKelDriver, setupPath_, setupPath_);
    const std::string floor = ProgramFolder() + "kelbench_floor_setup.dll";
    floor_ = std::make_unique<kel::recinst::ScopedDriver>(kFloorDriver, floor, floor);
    if (!kel_->ok() || !floor_->ok()) Fail("the drivers could not be registered");
}

void Bed::seed(const std::vector<std::string>& names) {
    std::vector<kelsim::DatabaseEntry> entries;
    const std::string dictionary = kelsim::testing::SimulatedEngine::ToAnsi(engine_->makeFolder(L"dictionaries"));
    for (const std::string& name : names) {
        kelsim::DatabaseEntry e;
        e.name = name;
        e.dictionary = dictionary;
        e.locations = dictionary;
        entries.push_back(e);
    }
    std::vector<std::uint8_t> image;
    if (!kelsim::EncodeStore(entries, image)) Fail("the store could not be encoded");
    std::ofstream out(kelsim::testing::SimulatedEngine::ToAnsi(engine_->dataDir() + L"\\databases.kst"),
                      std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    if (!out) Fail("the store could not be written");
}

std::string SetupPathOption(const std::string& given) {
    return given.empty() ? ProgramFolder() + "kelsetup.dll" : given;
}

std::string AttributeList(const std::vector<std::string>& pairs) {
    std::string list;
    for (const std::string& p : pairs) {
        list += p;
        list.push_back('\0');
    }
    list.push_back('\0');
    return list;
}

std::vector<std::string> StoredKeys(const std::string& dsn) {
    std::vector<char> keys(8192, '\0');
    SQLGetPrivateProfileString(dsn.c_str(), nullptr, "", keys.data(), static_cast<int>(keys.size()), "odbc.ini");
    std::vector<std::string> pairs;
    for (const char* k = keys.data(); *k != '\0'; k += std::strlen(k) + 1) {
        char value[1024] = "";
        SQLGetPrivateProfileString(dsn.c_str(), k, "", value, sizeof value, "odbc.ini");
        pairs.push_back(std::string(k) + "=" + value);
    }
    return pairs;
}

}  // namespace kelbench
