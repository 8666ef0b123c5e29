// kelsiminstall and the test fixture with install-information keys: the values they write under each kind and
// root, the settings they set, and everything gone again after an uninstall.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>

#include "simengine/include/kelsim/status.h"
#include "simengine/logic/bytes.h"
#include "simengine/testing/simengine_fixture.h"
#include "tests/simengine/sim_client.h"

using kelsim::install::KindKey;
using kelsim::testing::InstallKeyGuard;
using kelsim::testing::InstallOptions;
using kelsim::testing::SimulatedEngine;

namespace {

// Runs kelsiminstall.exe as a separate process and inspects what it leaves in the registry, on
// disk and in the answers of the installed kelutil.dll. ReadValue returns the stored text, or a
// marker in angle brackets that tells a missing key from a missing value, so results can be
// compared as plain strings. InstallKeyGuard objects surround the tests that write install keys
// and put earlier values back. Wherever an installation's DLL is loaded, an inner block unloads it
// before the uninstall runs.
std::wstring ReadValue(HKEY root, KindKey kind, const wchar_t* name) {
    kel::UniqueHKey key;
    if (::RegOpenKeyExW(root, kelsim::install::KindKeyPath(kind), 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) {
        return L"<no key>";
    }
    wchar_t buffer[1024] = {};
    // One character is held back: of 2048 bytes at most 2046 are filled, so the zeroed buffer
    // still ends the string if the stored value has no terminator. A longer value fails the query
    // and reads as "<no value>".
    DWORD size = sizeof(buffer) - sizeof(wchar_t);
    if (::RegQueryValueExW(key.get(), name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size) !=
        ERROR_SUCCESS) {
        return L"<no value>";
    }
    return buffer;
}

// Any failure to open counts as absent, a refused access included.
bool KeyExists(HKEY root, const wchar_t* path) {
    kel::UniqueHKey key;
    return ::RegOpenKeyExW(root, path, 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

// True for files and folders alike.
bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Builds a name but creates nothing. GetTempPathW ends its result with a backslash, so the name
// follows directly, and the process id keeps two runs at the same time out of each other's
// folders.
std::wstring TempFolder(const wchar_t* name) {
    wchar_t temp[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + name + std::to_wstring(::GetCurrentProcessId());
}

std::string N(const std::wstring& text) { return simtest::Narrow(text); }

// The argument texts go to the program while the enum and the selector steer the test's own
// registry reads, so each pair must mean the same place. If they differ, the test reads a key the
// program did not write.
struct Target {
    const char* what;
    const wchar_t* kindArgument;
    KindKey kind;
    const wchar_t* rootArgument;
    int rootSelector;
};

TEST(Installer, LaysOutAnInstallationUnderEachKindAndRootAndRemovesIt) {
    // Roots are given both as a name and as a selector number, so "hklm" with 1 and "4" with HKCU
    // cover both spellings.
    const Target targets[] = {
        {"client under HKLM", L"client", KindKey::Client, L"hklm", 1},
        {"workgroup under HKCU", L"workgroup", KindKey::Workgroup, L"4", 4},
        {"server under HKLM", L"server", KindKey::Server, L"1", 1},
    };
    for (const auto& t : targets) {
        SCOPED_TRACE(t.what);
        // Stands before the first run so that it sees the values from before the installation;
        // being inside the loop, it restores them before the next target.
        InstallKeyGuard guard(t.kind, t.rootSelector);
        HKEY root = kelsim::install::RootFromSelector(t.rootSelector);
        const std::wstring dir = TempFolder(L"kelsim-installer-");
        // The folder is quoted because a temp path can contain spaces.
        const std::wstring args = L"--dir \"" + dir + L"\" --kind " + t.kindArgument + L" --root " + t.rootArgument +
                                  L" --demo --server-version 9";
        ASSERT_EQ(0, simtest::RunProgram(L"kelsiminstall.exe", args)) << N(args);
        EXPECT_EQ(N(dir), N(ReadValue(root, t.kind, L"InstallDir")));
        EXPECT_EQ(N(dir + L"\\Data"), N(ReadValue(root, t.kind, L"InstallData")));
        {
            // The inner block ends the life of utility before the uninstall: a DLL still loaded
            // could not be deleted, and the check that the folder is gone would fail.
            simtest::Utility utility;
            ASSERT_TRUE(utility.load(dir + L"\\bin\\kelutil.dll"));
            EXPECT_TRUE(Exists(dir + L"\\bin\\kelcore.dll"));
            kelsim::DatabaseEntry demo;
            EXPECT_EQ(0, utility.info("DEMODATA", demo)) << "the demo database";
            EXPECT_TRUE(demo.options[kelsim::kOptionBound]);
            EXPECT_TRUE(Exists(dir + L"\\Data\\DEMODATA\\KXFILE.DDF"));
            std::uint8_t record[20] = {};
            // Kind 1 is answered with the number given as --server-version, read at offset 4 of
            // the record.
            ASSERT_EQ(0, utility.getVersion(-1, 1, 0, 20, record));
            EXPECT_EQ(9u, kelsim::GetU32(record + 4));
        }
        const std::wstring uninstall = L"--uninstall --dir \"" + dir + L"\" --kind " + t.kindArgument + L" --root " +
                                       t.rootArgument;
        ASSERT_EQ(0, simtest::RunProgram(L"kelsiminstall.exe", uninstall));
        // Both markers are accepted: the key may be gone, or may still be there without this
        // value.
        const std::wstring after = ReadValue(root, t.kind, L"InstallDir");
        EXPECT_TRUE(after == L"<no key>" || after == L"<no value>") << "InstallDir after uninstall: " << N(after);
        EXPECT_FALSE(Exists(dir)) << "the installation folder is gone";
    }
}

TEST(Installer, UninstallRemovesTheKeysItLeftEmpty) {
    InstallKeyGuard guard(KindKey::Server, 4);
    // The last check expects this parent key to vanish, which can be asked for just when the
    // installation itself brought it. On a machine that has it already the test is skipped.
    if (KeyExists(HKEY_CURRENT_USER, L"SOFTWARE\\Morvex")) GTEST_SKIP() << "HKCU\\SOFTWARE\\Morvex exists already";
    const std::wstring dir = TempFolder(L"kelsim-keys-");
    ASSERT_EQ(0, simtest::RunProgram(L"kelsiminstall.exe", L"--dir \"" + dir + L"\" --kind server --root hkcu"));
    // Proves that the key was there, or its absence at the end would show nothing.
    ASSERT_TRUE(KeyExists(HKEY_CURRENT_USER, kelsim::install::KindKeyPath(KindKey::Server)));
    ASSERT_EQ(0, simtest::RunProgram(L"kelsiminstall.exe",
                                     L"--uninstall --dir \"" + dir + L"\" --kind server --root hkcu"));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, L"SOFTWARE\\Morvex")) << "empty keys stay behind";
}

// The second run changes an installation that already exists. Afterwards kind 1 is inactive, kind
// 5 reports version 9, and the count of 1 fits an installation made without --demo.
TEST(Installer, ConfigureChangesTheEngineKindsThatRun) {
    const std::wstring dir = TempFolder(L"kelsim-configure-");
    ASSERT_EQ(0, simtest::RunProgram(L"kelsiminstall.exe", L"--dir \"" + dir + L"\" --no-registry"));
    ASSERT_EQ(0, simtest::RunProgram(L"kelsiminstall.exe", L"--configure --dir \"" + dir +
                                                               L"\" --no-server --workstation-running "
                                                               L"--workstation-version 9"));
    {
        simtest::Utility utility;
        ASSERT_TRUE(utility.load(dir + L"\\bin\\kelutil.dll"));
        std::uint8_t record[20] = {};
        EXPECT_EQ(kelsim::kStatusEngineInactive, utility.getVersion(-1, 1, 0, 20, record));
        ASSERT_EQ(0, utility.getVersion(-1, 5, 0, 20, record));
        EXPECT_EQ(9u, kelsim::GetU32(record + 4));
        std::uint16_t count = 0;
        EXPECT_EQ(0, utility.count(count, 5));
        EXPECT_EQ(1, count) << "only the system database";
    }
    EXPECT_EQ(0, simtest::RunProgram(L"kelsiminstall.exe", L"--uninstall --no-registry --dir \"" + dir + L"\""));
    EXPECT_FALSE(Exists(dir));
}

// The exit codes keep the outcomes apart: 0 for help, 2 for a command line that is incomplete or
// has a bad value, and 1 for an uninstall that refuses the folder.
TEST(Installer, RefusesBadArgumentsAndForeignFolders) {
    EXPECT_EQ(0, simtest::RunProgram(L"kelsiminstall.exe", L"--help"));
    EXPECT_EQ(2, simtest::RunProgram(L"kelsiminstall.exe", L"--kind client"));
    EXPECT_EQ(2, simtest::RunProgram(L"kelsiminstall.exe", L"--dir C:\\x --kind nowhere"));
    EXPECT_EQ(2, simtest::RunProgram(L"kelsiminstall.exe", L"--dir C:\\x --server-version nine"));
    // A folder that is no simulated installation keeps its files.
    const std::wstring foreign = TempFolder(L"kelsim-foreign-");
    ASSERT_TRUE(::CreateDirectoryW(foreign.c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW((foreign + L"\\bin").c_str(), nullptr));
    // The file has the name and place of an installation's own library, so the uninstaller must
    // not go by that alone.
    const std::wstring file = foreign + L"\\bin\\kelutil.dll";
    // The temporary handle closes at the end of the statement and leaves an empty file. The result
    // is not checked here; a failed creation would show up in the Exists check after the
    // uninstall.
    kel::UniqueHandle(::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    EXPECT_EQ(1, simtest::RunProgram(L"kelsiminstall.exe", L"--uninstall --no-registry --dir \"" + foreign + L"\""));
    EXPECT_TRUE(Exists(file));
    kelsim::testing::RemoveTree(foreign);
}

// The outer guard keeps the machine's own values, since the test overwrites them with a known
// state: InstallDir set and InstallData absent.
TEST(Fixture, RestoresTheValuesThatWereThere) {
    InstallKeyGuard outer(KindKey::Server, 1);
    HKEY root = HKEY_LOCAL_MACHINE;
    {
        kel::UniqueHKey key;
        ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(root, kelsim::install::KindKeyPath(KindKey::Server), 0, nullptr, 0,
                                                   KEY_SET_VALUE, nullptr, key.put(), nullptr));
        const wchar_t prior[] = L"C:\\prior";
        // The byte count includes the terminator, as REG_SZ data should: 9 characters of 2 bytes
        // make 18.
        ASSERT_EQ(ERROR_SUCCESS, ::RegSetValueExW(key.get(), L"InstallDir", 0, REG_SZ,
                                                  reinterpret_cast<const BYTE*>(prior), sizeof prior));
        ::RegDeleteValueW(key.get(), L"InstallData");
    }
    {
        // The block bounds the engine's life. Its keys are checked while it lives, and its
        // destruction is what has to bring the earlier state back.
        InstallOptions options;
        options.registerKeys = true;
        options.kind = KindKey::Server;
        options.rootSelector = 1;
        SimulatedEngine engine(options);
        ASSERT_TRUE(engine.installed()) << N(engine.error());
        EXPECT_EQ(N(engine.installDir()), N(ReadValue(root, KindKey::Server, L"InstallDir")));
        EXPECT_EQ(N(engine.dataDir()), N(ReadValue(root, KindKey::Server, L"InstallData")));
    }
    // A value that was there is written back, and one that was absent is deleted again. "<no
    // value>" rather than "<no key>" shows that the key itself survives.
    EXPECT_EQ("C:\\prior", N(ReadValue(root, KindKey::Server, L"InstallDir")));
    EXPECT_EQ("<no value>", N(ReadValue(root, KindKey::Server, L"InstallData")));
}

}  // namespace
