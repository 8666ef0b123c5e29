// Leak check through Wine's own installer: many add, configure and remove requests by SQLConfigDataSource, and
// many openings of the DSN setup and Create database dialogs, must leave private bytes, handles and GDI and USER
// objects where they stood after the first 100 (within a stated noise bound), or the test names what grew.
//
// KEL_LEAK_REQUESTS and KEL_LEAK_DIALOGS set the counts. The suite runs the full 10,000 requests (about a minute
// under Wine) and 300 of the full 1,000 dialog openings (about 0.08 s each); tools/reliability.sh runs both in full.
#include <windows.h>

#include <odbcinst.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cfg.h"
#include "recording_installer.h"
#include "simengine/testing/simengine_fixture.h"
#include "testsupport/deadline/test_deadline.h"
#include "testsupport/processfigures/process_figures.h"
#include "testsupport/uiauto/uiauto.h"

namespace {

namespace rec = kel::recinst;

constexpr char kDriver[] = "Kel ODBC Engine Interface";
constexpr char kDsn[] = "KelLeakDsn";
// The figures are compared after this many iterations, when every lazily made thing of the libraries exists.
constexpr unsigned kWarmUp = 100;

// Noise allowed between the two readings: heap growth that fragmentation alone can explain, and the handles and
// window objects Wine's own caches may hold.
constexpr std::size_t kPrivateBytesNoise = 512 * 1024;
constexpr unsigned long kHandleNoise = 4;
constexpr unsigned long kGuiObjectNoise = 4;
// Time kept for the rest of the program when a loop stops short of its count at the program's deadline.
constexpr double kReserveSeconds = 30;

unsigned Count(const char* variable, unsigned suiteValue) {
    const char* text = std::getenv(variable);
    const unsigned value = text ? static_cast<unsigned>(std::strtoul(text, nullptr, 10)) : 0;
    return value > kWarmUp ? value : suiteValue;
}

using Figures = kel::testing::ProcessFigures;

// A line every tenth of the loop, so that a slow run shows how far it got; false, with a failure, once the
// program's deadline is too near to go on.
bool KeepGoing(const char* what, unsigned i, unsigned count, std::chrono::steady_clock::time_point start) {
    if (count >= 10 && i % (count / 10) == 0) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%s: %u of %u in %.1f s\n", what, i, count, seconds);
        std::fflush(stdout);
    }
    if (kel::testing::SecondsLeft() >= kReserveSeconds) return true;
    ADD_FAILURE() << what << ": stopped after " << i << " of " << count << ", less than " << kReserveSeconds
                  << " s before the program's deadline";
    return false;
}

Figures Measure() { return kel::testing::CurrentProcessFigures(); }

// "private bytes 1200000 -> 2400000 (noise 524288)" for every figure that grew beyond its noise, else empty.
std::string Grown(const Figures& a, const Figures& b) {
    std::string grown;
    auto check = [&](const char* what, unsigned long long before, unsigned long long after, unsigned long long noise) {
        if (after > before + noise) {
            grown += std::string(grown.empty() ? "" : "; ") + what + " " + std::to_string(before) + " -> " +
                     std::to_string(after) + " (noise " + std::to_string(noise) + ")";
        }
    };
    check("private bytes", a.privateBytes, b.privateBytes, kPrivateBytesNoise);
    check("handles", a.handles, b.handles, kHandleNoise);
    check("GDI objects", a.gdiObjects, b.gdiObjects, kGuiObjectNoise);
    check("USER objects", a.userObjects, b.userObjects, kGuiObjectNoise);
    return grown;
}

void Print(const char* what, unsigned iterations, const Figures& first, const Figures& last, double seconds) {
    std::printf("%s: %u iterations in %.1f s; after %u: private bytes %lu, handles %lu, GDI %lu, USER %lu; "
                "after %u: private bytes %lu, handles %lu, GDI %lu, USER %lu\n",
                what, iterations, seconds, kWarmUp, static_cast<unsigned long>(first.privateBytes),
                static_cast<unsigned long>(first.handles), static_cast<unsigned long>(first.gdiObjects),
                static_cast<unsigned long>(first.userObjects), iterations,
                static_cast<unsigned long>(last.privateBytes), static_cast<unsigned long>(last.handles),
                static_cast<unsigned long>(last.gdiObjects), static_cast<unsigned long>(last.userObjects));
}

std::string ProgramFolder() {
    char path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string p(path);
    return p.substr(0, p.find_last_of("\\/") + 1);
}

// Registers the driver entry as kelodbc.exe does, by running it.
DWORD RunTool(const std::string& arguments) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    std::string command = "\"" + ProgramFolder() + "kelodbc.exe\" " + arguments;
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return GetLastError();
    WaitForSingleObject(process.hProcess, 60000);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

std::string Attributes(const std::string& a, const std::string& b = "", const std::string& c = "") {
    std::string list = a + '\0';
    if (!b.empty()) list += b + '\0';
    if (!c.empty()) list += c + '\0';
    return list + '\0';
}

class LeakHost : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        kelsim::testing::InstallOptions options;
        options.registerKeys = true;
        options.demoName = "DEMODATA";
        engine_ = new kelsim::testing::SimulatedEngine(options);
        ASSERT_TRUE(engine_->installed()) << uiauto::utf8(engine_->error());
        ASSERT_EQ(0u, RunTool("register"));
    }
    static void TearDownTestSuite() {
        EXPECT_EQ(0u, RunTool("unregister"));
        delete engine_;
        engine_ = nullptr;
    }
    static kelsim::testing::SimulatedEngine* engine_;
};

kelsim::testing::SimulatedEngine* LeakHost::engine_ = nullptr;

TEST_F(LeakHost, RequestsThroughTheInstallerLeaveNothingBehind) {
    const unsigned requests = Count("KEL_LEAK_REQUESTS", 10000);
    rec::ScopedDataSource dsn(kDsn);
    const std::string add = Attributes(std::string("DSN=") + kDsn, "DBQ=demodata", "Description=Leak check");
    const std::string configure = Attributes(std::string("DSN=") + kDsn, "Description=Configured");
    const std::string remove = Attributes(std::string("DSN=") + kDsn);
    Figures first;
    const auto start = std::chrono::steady_clock::now();
    for (unsigned i = 1; i <= requests; ++i) {
        const WORD request = i % 3 == 1 ? ODBC_ADD_DSN : i % 3 == 2 ? ODBC_CONFIG_DSN : ODBC_REMOVE_DSN;
        const std::string& attributes = i % 3 == 1 ? add : i % 3 == 2 ? configure : remove;
        ASSERT_TRUE(SQLConfigDataSource(nullptr, request, kDriver, attributes.c_str())) << "request " << i;
        if (i == kWarmUp) first = Measure();
        if (!KeepGoing("requests", i, requests, start)) return;
    }
    const Figures last = Measure();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Print("requests", requests, first, last, seconds);
    EXPECT_EQ("", Grown(first, last)) << "over " << requests - kWarmUp << " requests after the first " << kWarmUp;
}

TEST_F(LeakHost, DialogPreparationLeavesNothingBehind) {
    const unsigned openings = Count("KEL_LEAK_DIALOGS", 300);
    rec::ScopedDataSource dsn(kDsn);
    ASSERT_TRUE(SQLConfigDataSource(nullptr, ODBC_ADD_DSN, kDriver,
                                    Attributes(std::string("DSN=") + kDsn, "DBQ=demodata").c_str()));
    HWND owner = CreateWindowA("STATIC", "leak check owner", WS_OVERLAPPED, 0, 0, 50, 50, nullptr, nullptr, nullptr,
                               nullptr);
    const std::string attributes = Attributes(std::string("DSN=") + kDsn);
    Figures first;
    const auto start = std::chrono::steady_clock::now();
    for (unsigned i = 1; i <= openings; ++i) {
        {
            // The DSN setup dialog fills its database list; its Create button opens the Create database dialog,
            // which fills its code page list. Both are cancelled.
            uiauto::Session s;
            s.expectDialog().hasControl(IDC_DATABASE_LIST).click(IDC_CREATE_DATABASE).click(IDCANCEL);
            s.expectDialog().hasControl(IDC_NEW_DATABASE_NAME).click(IDCANCEL);
            EXPECT_FALSE(SQLConfigDataSource(owner, ODBC_CONFIG_DSN, kDriver, attributes.c_str()));
            s.finish();
        }
        if (HasFailure()) break;
        if (i == kWarmUp) first = Measure();
        if (!KeepGoing("dialog openings", i, openings, start)) break;
    }
    const Figures last = Measure();
    DestroyWindow(owner);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Print("dialog openings", openings, first, last, seconds);
    EXPECT_EQ("", Grown(first, last)) << "over " << openings - kWarmUp << " openings after the first " << kWarmUp;
}

}  // namespace
