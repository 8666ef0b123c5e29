// Private bytes and open handles of a host process after many add/configure/remove requests, against the same
// after the first 100: a setup library that leaks shows growth here.
#include <windows.h>

#include <odbcinst.h>
#include <psapi.h>

#include <cstdio>
#include <string>

#include "bench/common/bench_bed.h"
#include "bench/common/bench_support.h"

using namespace kelbench;

namespace {

constexpr const char* kDsn = "KelBenchSoak";
constexpr int kWarmRequests = 100;

struct Usage {
    double privateKiB = 0;
    double handles = 0;
};

// Open handles counted one by one: Wine's GetProcessHandleCount answers 0. Handle values are multiples of 4 and
// handed out from the lowest free one, so 65,536 values cover any count this host reaches.
double OpenHandles() {
    double count = 0;
    for (UINT_PTR value = 4; value < 4 * 65536; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
    }
    return count;
}

// The commit charge (private bytes) is PagefileUsage: Wine leaves PrivateUsage at 0.
Usage Measure() {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return {static_cast<double>(counters.PagefileUsage) / 1024, OpenHandles()};
}

}  // namespace

int main(int argc, char** argv) {
    const Options options(argc, argv);
    Bed bed(SetupPathOption(options.value("setup")));
    kel::recinst::ScopedDataSource cleanup(kDsn);
    const int total = options.number("requests", 10000);
    // --driver floor: the same requests against the minimal setup library, to tell the installer's share.
    const bool floor = options.value("driver") == "floor";
    const char* driver = floor ? kFloorDriver : kKelDriver;
    const std::string add = AttributeList({std::string("DSN=") + kDsn, std::string("DBQ=") + kDemoDatabase});
    const std::string configure = AttributeList({std::string("DSN=") + kDsn, "Description=soak", "DBQ=DEMODATA"});
    const std::string remove = AttributeList({std::string("DSN=") + kDsn});
    const std::string* cycle[] = {&add, &configure, &remove};
    const WORD requests[] = {ODBC_ADD_DSN, ODBC_CONFIG_DSN, ODBC_REMOVE_DSN};

    Usage warm;
    const double start = Now();
    for (int i = 0; i < total; ++i) {
        if (!SQLConfigDataSource(nullptr, requests[i % 3], driver, cycle[i % 3]->c_str()))
            Fail("request " + std::to_string(i + 1) + " failed");
        if (i + 1 == std::min(kWarmRequests, total)) warm = Measure();
    }
    const double seconds = Now() - start;
    const Usage after = Measure();
    std::printf("M %d add/configure/remove requests to %s in %.1f s\n", total, driver, seconds);
    const std::string what = "after " + std::to_string(total) + " requests against after the first " +
                             std::to_string(std::min(kWarmRequests, total));
    PrintFigure("M1", ("private bytes of the host, " + what).c_str(), "KiB", {after.privateKiB, after.privateKiB,
                after.privateKiB}, {warm.privateKiB, warm.privateKiB, warm.privateKiB});
    PrintFigure("M2", ("open handles of the host, " + what).c_str(), "handles", {after.handles, after.handles,
                after.handles}, {warm.handles, warm.handles, warm.handles});
    return 0;
}
