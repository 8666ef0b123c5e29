// Fault injection into the Create database request and the event log's file writes: each import the setup code
// and the platform libraries call fails in turn, for N = 1, 2, ... until the request no longer meets it. A create
// answers 0 with the database made or a failure status without it; a log write leaves whole lines only.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/database_info.h"
#include "engine/utility_gate.h"
#include "eventlog/event_logger.h"
#include "simengine/testing/simengine_fixture.h"
#include "testsupport/importpatch/import_patch.h"
#include "tests/eventlog/log_test_support.h"
#include "tests/faults/fault_support.h"

namespace {

constexpr unsigned kRunLimit = 2000;
constexpr std::uint16_t kServer = 1;
// Statuses the setup code itself gives: the request buffer cannot be allocated, the engine cannot be reached.
constexpr std::uint32_t kBufferUnavailable = 222;
constexpr std::uint32_t kEngineUnavailable = 8005;
constexpr std::size_t kLogHeaderBytes = 269;

// This program holds the setup code itself; the platform libraries are shared with the implementation.
std::vector<HMODULE> PatchedModules() {
    return {GetModuleHandleW(nullptr), GetModuleHandleW(L"ktsys.dll"), GetModuleHandleW(L"ktobj.dll"),
            GetModuleHandleW(L"ktmsg.dll")};
}

std::size_t CountOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

class EngineFaults : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        kelsim::testing::InstallOptions options;
        options.registerKeys = true;
        engine_ = new kelsim::testing::SimulatedEngine(options);
        ASSERT_TRUE(engine_->installed()) << kelsim::testing::SimulatedEngine::ToAnsi(engine_->error());
    }
    static void TearDownTestSuite() {
        delete engine_;
        engine_ = nullptr;
    }
    static bool Exists(const std::string& name) {
        std::uint8_t options[10] = {};
        char dictionary[256] = {};
        char locations[512] = {};
        std::uint32_t dictionaryLength = sizeof dictionary;
        std::uint32_t locationsLength = sizeof locations;
        std::string copy = name;
        kel::CallDBUStart(nullptr);
        const bool found = kel::GetDatabaseInfo(-1, kServer, &copy[0], options, &dictionaryLength, dictionary,
                                                &locationsLength, locations) == 0;
        kel::CallDBUStop(nullptr);
        return found;
    }
    static kelsim::testing::SimulatedEngine* engine_;
};

kelsim::testing::SimulatedEngine* EngineFaults::engine_ = nullptr;

TEST_F(EngineFaults, CreateDatabaseAnswersWithTheDatabaseMadeOrAFailureStatus) {
    const std::string dictionary = kelsim::testing::SimulatedEngine::ToAnsi(engine_->makeFolder(L"fault_dict"));
    const std::string locations = kelsim::testing::SimulatedEngine::ToAnsi(engine_->makeFolder(L"fault_data"));
    const std::uint8_t options[10] = {};  // unbound, no dictionary files: every create may share the folders
    unsigned serial = 0;
    // As a setup request makes it: the utility library started (opened, its functions looked up) and stopped.
    auto create = [&](const std::string& name) {
        kel::CallDBUStart(nullptr);
        const std::uint32_t status = kel::CreateDatabase(-1, kServer, name.c_str(), options, static_cast<std::uint32_t>(dictionary.size()),
                                   dictionary.c_str(), static_cast<std::uint32_t>(locations.size()),
                                   locations.c_str());
        kel::CallDBUStop(nullptr);
        return status;
    };
    ASSERT_EQ(0u, create("FAULTWARM")) << "a create without faults";
    ASSERT_TRUE(Exists("FAULTWARM"));

    unsigned total = 0;
    for (const faults::Fault& fault : faults::Faults()) {
        const unsigned runs = faults::RunUntilPassing(fault, kRunLimit, [&](unsigned n) {
            // The same run twice, measured the second time: see the requests' fault test.
            {
                kel::testing::ImportFailure failure(PatchedModules(), fault.function, n, fault.error);
                create("FLT" + std::to_string(++serial));
            }
            const std::string name = "FLT" + std::to_string(++serial);
            const faults::Holdings before = faults::Current();
            std::uint32_t status = 0;
            bool fired = false;
            {
                kel::testing::ImportFailure failure(PatchedModules(), fault.function, n, fault.error);
                status = create(name);
                fired = failure.fired();
            }
            const std::string where = std::string("create with call ") + std::to_string(n) + " of " +
                                      fault.function + " failing";
            EXPECT_EQ("", faults::Grown(before, faults::Current(), faults::MayStayLoaded(fault))) << where;
            EXPECT_EQ(status == 0, Exists(name)) << where << ": status " << status;
            if (!fired) {
                EXPECT_EQ(0u, status) << where << " (not met)";
                return false;
            }
            if (status != 0) {
                EXPECT_TRUE(status == kBufferUnavailable || status == kEngineUnavailable) << where << ": status "
                                                                                          << status;
            }
            return true;
        });
        std::printf("create database: %s failed in turn at %u calls\n", fault.function, runs);
        total += runs;
    }
    std::printf("create database: %u fault injection runs\n", total);
}

TEST_F(EngineFaults, LogWriteLeavesWholeLinesOnly) {
    kel::test::TempFolder folder(L"faultlog");
    kel::test::LogDirectoryOverride directory(folder.path());
    const std::wstring path = folder.path() + L"\\fault.log";
    auto write = [&](HRESULT* created, HRESULT* written) {
        kel::EventLoggerHandle* handle = nullptr;
        *created = kel::EventLoggerCreate(&handle, nullptr, L"Fault", L"fault.log");
        *written = SUCCEEDED(*created) ? kel::EventLoggerWrite(handle, 4, "fault injection line") : *created;
        if (handle != nullptr) kel::EventLoggerRelease(&handle);
    };
    HRESULT created = E_FAIL;
    HRESULT written = E_FAIL;
    write(&created, &written);
    ASSERT_EQ(S_OK, written) << "a log write without faults";

    unsigned total = 0;
    for (const faults::Fault& fault : faults::Faults()) {
        const unsigned runs = faults::RunUntilPassing(fault, kRunLimit, [&](unsigned n) {
            {
                kel::testing::ImportFailure failure(PatchedModules(), fault.function, n, fault.error);
                write(&created, &written);
            }
            DeleteFileW(path.c_str());
            const faults::Holdings before = faults::Current();
            bool fired = false;
            {
                kel::testing::ImportFailure failure(PatchedModules(), fault.function, n, fault.error);
                write(&created, &written);
                fired = failure.fired();
            }
            const std::string where = std::string("log write with call ") + std::to_string(n) + " of " +
                                      fault.function + " failing";
            EXPECT_EQ("", faults::Grown(before, faults::Current())) << where;
            EXPECT_TRUE(SUCCEEDED(created) || written == created) << where;
            // The file is absent, or its header followed by whole lines; a write that succeeded left its line.
            const std::string bytes = kel::test::ReadFileBytes(path);
            if (!bytes.empty()) {
                EXPECT_GE(bytes.size(), kLogHeaderBytes) << where << ": a torn header";
                const std::string lines = bytes.size() > kLogHeaderBytes ? bytes.substr(kLogHeaderBytes) : "";
                EXPECT_TRUE(lines.empty() || lines.compare(lines.size() - 2, 2, "\r\n") == 0) << where << ": torn line";
            }
            // A message that fails inside the writer is lost, as documented, but never written in part.
            if (bytes.size() > kLogHeaderBytes) {
                EXPECT_EQ(1u, CountOf(bytes, "fault injection line\r\n")) << where << ": " << bytes.substr(kLogHeaderBytes);
            }
            if (!fired) {
                EXPECT_EQ(S_OK, written) << where << " (not met)";
                return false;
            }
            return true;
        });
        std::printf("event log write: %s failed in turn at %u calls\n", fault.function, runs);
        total += runs;
    }
    std::printf("event log write: %u fault injection runs\n", total);
}

}  // namespace
