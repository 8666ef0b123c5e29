// Fault injection into the setup library's requests: each allocation, library load, function lookup and registry
// open that the implementation and its platform libraries make through their import tables fails in turn, for
// N = 1, 2, ... until the request no longer meets the failure. Every run must end with a reason given (a posted
// installer error or a message box), nothing half-written, and everything it acquired given back.
#include <windows.h>

#include <odbcinst.h>

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "recording_installer.h"
#include "simengine/testing/simengine_fixture.h"
#include "testsupport/importpatch/import_patch.h"
#include "testsupport/setuplib/setup_library.h"
#include "testsupport/uiauto/uiauto.h"
#include "tests/faults/fault_support.h"

namespace {

namespace rec = kel::recinst;

constexpr char kDriver[] = "Kel ODBC Engine Interface (fault test)";
constexpr char kDsn[] = "KelFaultDsn";
constexpr unsigned kRunLimit = 2000;
// The platform libraries the implementation imports; their own imports fail too.
constexpr const wchar_t* kPlatformLibraries[] = {L"ktsys.dll", L"ktobj.dll", L"ktmsg.dll"};

using Section = std::map<std::string, std::string>;
using ConfigDsnFn = BOOL(WINAPI*)(HWND, WORD, LPCSTR, LPCSTR);

// Every value of the data source's section, and whether it is listed.
struct Stored {
    bool listed = false;
    Section keys;
    bool operator==(const Stored& o) const { return listed == o.listed && keys == o.keys; }
};

Stored Read(const std::string& dsn) {
    Stored s;
    for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        if (rec::RegistryValue(hive, rec::SectionPath(rec::kOdbcIni, "ODBC Data Sources"), dsn.c_str())) s.listed = true;
    }
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, rec::SectionPath(rec::kOdbcIni, dsn).c_str(), 0, KEY_READ, &key) ==
        ERROR_SUCCESS) {
        char name[256];
        std::vector<BYTE> data(1024);
        for (DWORD i = 0;;) {
            DWORD nameSize = sizeof name;
            DWORD dataSize = static_cast<DWORD>(data.size()) - 1;
            DWORD type = 0;
            const LONG status = RegEnumValueA(key, i, name, &nameSize, nullptr, &type, data.data(), &dataSize);
            // A value longer than the buffer is read again whole, never passed over with the ones after it.
            if (status == ERROR_MORE_DATA) {
                data.resize(dataSize + 1);
                continue;
            }
            if (status != ERROR_SUCCESS) break;
            data[dataSize] = 0;
            s.keys[name] = reinterpret_cast<const char*>(data.data());
            ++i;
        }
        RegCloseKey(key);
    }
    return s;
}

std::string Describe(const Stored& s) {
    std::string text = s.listed ? "listed" : "not listed";
    for (const auto& kv : s.keys) text += "; " + kv.first + "=" + kv.second;
    return text;
}

void PrintTo(const Stored& s, std::ostream* os) { *os << Describe(s); }

std::string Attributes(const std::vector<std::string>& pairs) {
    std::string list;
    for (const auto& p : pairs) list += p + '\0';
    return list + '\0';
}

enum class Request { Add, Configure, Remove, SetupDialog };

const char* Name(Request r) {
    switch (r) {
        case Request::Add: return "silent add";
        case Request::Configure: return "silent configure";
        case Request::Remove: return "silent remove";
        case Request::SetupDialog: return "setup dialog preparation";
    }
    return "?";
}

class RequestFaults : public ::testing::TestWithParam<Request> {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(rec::UseVariant(rec::kRecordingFolder));
        installer_ = new rec::LoadedInstaller();
        ASSERT_TRUE(rec::IsRecording());
        kelsim::testing::InstallOptions options;
        options.registerKeys = true;
        options.demoName = "DEMODATA";
        engine_ = new kelsim::testing::SimulatedEngine(options);
        ASSERT_TRUE(engine_->installed()) << uiauto::utf8(engine_->error());
        driver_ = new rec::ScopedDriver(kDriver, "kelsetup.dll", "kelsetup.dll");
        ASSERT_TRUE(driver_->ok());
        parent_ = CreateWindowA("STATIC", "fault test owner", WS_OVERLAPPED, 0, 0, 50, 50, nullptr, nullptr, nullptr,
                                nullptr);
    }
    static void TearDownTestSuite() {
        DestroyWindow(parent_);
        delete driver_;
        delete engine_;
        delete installer_;
    }

    // The stored data source a configure, a removal and the dialog start from; one of its values is longer than a
    // value read in one call.
    static const Stored& Existing() {
        static const Stored existing{
            true, {{"Driver", "kelsetup.dll"}, {"DBQ", "DEMODATA"}, {"Description", "Before"}, {"OpenMode", "0"},
                   {"Custom", "kept"}, {"Long", std::string(2000, 'l')}}};
        return existing;
    }
    static void Prepare(Request r) {
        RegDeleteTreeA(HKEY_CURRENT_USER, rec::SectionPath(rec::kOdbcIni, kDsn).c_str());
        for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
            rec::DeleteRegistryValue(hive, rec::SectionPath(rec::kOdbcIni, "ODBC Data Sources"), kDsn);
        if (r == Request::Add) return;
        ASSERT_TRUE(rec::SetRegistryValue(HKEY_CURRENT_USER, rec::SectionPath(rec::kOdbcIni, "ODBC Data Sources"),
                                          kDsn, kDriver));
        for (const auto& kv : Existing().keys) {
            ASSERT_TRUE(rec::SetRegistryValue(HKEY_CURRENT_USER, rec::SectionPath(rec::kOdbcIni, kDsn),
                                              kv.first.c_str(), kv.second));
        }
    }

    // The implementation as the entry loads it; loaded afresh for each run, so no run sees another's state.
    static HMODULE LoadImplementation() {
        const std::wstring path = rec::ProgramFolder() + kel::testing::kSetupImplementationName;
        return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    }

    struct Outcome {
        BOOL result = FALSE;
        bool fired = false;
        std::size_t slots = 0;
        std::size_t posted = 0;
        std::size_t boxes = 0;
    };

    static Outcome Run(Request r, const faults::Fault& fault, unsigned n) {
        Outcome o;
        HMODULE impl = LoadImplementation();
        if (impl == nullptr) {
            ADD_FAILURE() << "cannot load the implementation: " << GetLastError();
            return o;
        }
        std::vector<HMODULE> modules = {impl};
        for (const wchar_t* lib : kPlatformLibraries) modules.push_back(GetModuleHandleW(lib));
        auto configDsn = reinterpret_cast<ConfigDsnFn>(reinterpret_cast<void*>(GetProcAddress(impl, "ConfigDSN")));
        rec::Clear();
        {
            uiauto::Options quiet;
            quiet.reportToTest = false;
            quiet.waitMs = 300;
            uiauto::Session windows(quiet);
            kel::testing::ImportFailure failure(modules, fault.function, n, fault.error);
            o.slots = failure.slots();
            switch (r) {
                case Request::Add:
                    o.result = configDsn(nullptr, ODBC_ADD_DSN, kDriver,
                                         Attributes({std::string("DSN=") + kDsn, "DBQ=demodata", "Description=Added"})
                                             .c_str());
                    break;
                case Request::Configure:
                    o.result = configDsn(nullptr, ODBC_CONFIG_DSN, kDriver,
                                         Attributes({std::string("DSN=") + kDsn, "Description=After"}).c_str());
                    break;
                case Request::Remove:
                    o.result = configDsn(nullptr, ODBC_REMOVE_DSN, kDriver,
                                         Attributes({std::string("DSN=") + kDsn}).c_str());
                    break;
                case Request::SetupDialog:
                    o.result = configDsn(parent_, ODBC_CONFIG_DSN, kDriver,
                                         Attributes({std::string("DSN=") + kDsn}).c_str());
                    break;
            }
            o.fired = failure.fired();
            windows.finish();
            for (const uiauto::Seen& seen : windows.seen()) o.boxes += seen.kind == uiauto::Kind::MessageBox;
        }
        o.posted = rec::CallsOf("SQLPostInstallerError").size();
        FreeLibrary(impl);
        return o;
    }

    static rec::LoadedInstaller* installer_;
    static kelsim::testing::SimulatedEngine* engine_;
    static rec::ScopedDriver* driver_;
    static HWND parent_;
};

rec::LoadedInstaller* RequestFaults::installer_ = nullptr;
kelsim::testing::SimulatedEngine* RequestFaults::engine_ = nullptr;
rec::ScopedDriver* RequestFaults::driver_ = nullptr;
HWND RequestFaults::parent_ = nullptr;

TEST_P(RequestFaults, EveryFailureEndsWithAReasonAndLeavesTheDataSourceWhole) {
    const Request r = GetParam();
    // One clean run first: the libraries' lasting state (the engine's, the class library's) is then in place, so
    // that what a faulty run leaves behind can be told from it.
    Prepare(r);
    Run(r, faults::Fault{"GlobalAlloc", 0}, 0);

    Stored added = Existing();
    added.keys = {{"Driver", "kelsetup.dll"}, {"DBQ", "DEMODATA"}, {"Description", "Added"}, {"OpenMode", "0"},
                  {"TranslationDLL", ""}, {"TranslationOption", ""}};
    Stored configured = Existing();
    configured.keys["Description"] = "After";
    const Stored nothing{};
    const Stored whole = r == Request::Add ? added : r == Request::Configure ? configured
                         : r == Request::Remove ? nothing : Existing();
    const Stored untouched = r == Request::Add ? nothing : Existing();
    const Stored enteredAnew{true, {{"Driver", "kelsetup.dll"}, {"Description", "After"}}};

    unsigned total = 0;
    for (const faults::Fault& fault : faults::Faults()) {
        const unsigned runs = faults::RunUntilPassing(fault, kRunLimit, [&](unsigned n) {
            // The same run twice: what the system makes once, on a path's first use, is then in place, and what
            // the second run leaves behind is what every such run leaves.
            Prepare(r);
            Run(r, fault, n);
            Prepare(r);
            const faults::Holdings before = faults::Current();
            const Outcome o = Run(r, fault, n);
            const faults::Holdings after = faults::Current();
            const Stored stored = Read(kDsn);
            const std::string where = std::string(Name(r)) + " with call " + std::to_string(n) + " of " +
                                      fault.function + " failing";
            EXPECT_EQ("", faults::Grown(before, after, faults::MayStayLoaded(fault))) << where;
            if (!o.fired) {
                // The request no longer meets the failure: it must simply succeed (the dialog: be cancelled).
                EXPECT_EQ(r == Request::SetupDialog ? FALSE : TRUE, o.result) << where << " (not met)";
                EXPECT_EQ(whole, stored) << where << " (not met): " << Describe(stored);
                return false;
            }
            if (o.result) {
                // An installer that cannot read profiles is told about in a box, and a configure then enters the
                // data source with the request's values alone, as with an installer that lacks the function.
                const bool toldEnteredAnew = r == Request::Configure && o.boxes > 0 && stored == enteredAnew;
                if (!toldEnteredAnew) {
                    EXPECT_EQ(whole, stored) << where << ": success reported, stored " << Describe(stored);
                }
            } else {
                EXPECT_EQ(untouched, stored) << where << ": failure reported, stored " << Describe(stored);
                if (r != Request::SetupDialog) {
                    EXPECT_GT(o.posted + o.boxes, 0u) << where << ": FALSE without a posted error or a message";
                }
            }
            return true;
        });
        total += runs;
        RecordProperty(fault.function, static_cast<int>(runs));
        std::printf("%s: %s failed in turn at %u calls\n", Name(r), fault.function, runs);
    }
    std::printf("%s: %u fault injection runs\n", Name(r), total);
}

std::string RequestName(const ::testing::TestParamInfo<Request>& info) {
    const char* const names[] = {"Add", "Configure", "Remove", "SetupDialog"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Each, RequestFaults,
                         ::testing::Values(Request::Add, Request::Configure, Request::Remove, Request::SetupDialog),
                         RequestName);

}  // namespace
