// kelodbc add + remove as whole processes against a minimal program making the same SQLConfigDataSource calls (P6).
#include <windows.h>

#include <cstdio>
#include <string>

#include "bench/common/bench_bed.h"
#include "bench/common/bench_support.h"

using namespace kelbench;

namespace {

// Times adding and then removing one data source through two command line programs, with process
// start and exit inside the measured time. Each side builds its command lines and hands them to
// Run, which waits for the child to end, so the remove starts only after a successful add.
constexpr const char* kDsn = "KelBenchProcess";

bool Run(const std::string& commandLine) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // CreateProcessA takes a writable command line, so it gets a copy and the messages keep the
    // original text.
    std::string line = commandLine;
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        std::fprintf(stderr, "cannot start %s\n", commandLine.c_str());
        return false;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    // Starting at 1 makes a failed exit code query count as a failed run.
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (code != 0) std::fprintf(stderr, "%s exited with %lu\n", commandLine.c_str(), static_cast<unsigned long>(code));
    return code == 0;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

int main(int argc, char** argv) {
    const Options options(argc, argv);
    Bed bed(SetupPathOption(options.value("setup")));
    kel::recinst::ScopedDataSource cleanup(kDsn);
    const std::string tool = options.value("tool", ProgramFolder() + "kelodbc.exe");
    const std::string minimal = ProgramFolder() + "kelbench_minimal_config.exe";
    const std::string dsn = std::string("DSN=") + kDsn;
    const std::string dbq = std::string("DBQ=") + kDemoDatabase;

    const Side ours{"kelodbc add, kelodbc remove", [&] {
                        return Run(Quoted(tool) + " add " + dsn + " " + dbq) && Run(Quoted(tool) + " remove " + dsn);
                    }};
    // The minimal program takes its second argument as the driver and the later ones as
    // attributes, so a driver name with spaces has to arrive in quotes as one argument.
    const std::string driver = Quoted(kKelDriver);
    const Side floor{"minimal SQLConfigDataSource program, add and remove", [&] {
                         return Run(Quoted(minimal) + " add " + driver + " " + dsn + " " + dbq) &&
                                Run(Quoted(minimal) + " remove " + driver + " " + dsn);
                     }};
    return Compare("P6", "kelodbc add + remove, whole processes", options, ours, floor) ? 0 : 1;
}
