// Install-information lookup orders and the engine library locator, against the registry and real files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/install_info.h"
#include "tests/engine/engine_test_support.h"

namespace kel::test {
namespace {

// Checks the install-information lookup and the library locator by what they touch as much as by
// what they return: recorded registry reads, file probes and library opens are compared, in order,
// with expected lists. The fixture first empties the real install keys, then puts the recorder in
// place; locator tests add installations in a temp folder. Recorded calls pile up over a test, so
// loops over cases clear them before each lookup.
constexpr int kLm = KT_ROOT_LOCAL_MACHINE;
constexpr int kCu = KT_ROOT_CURRENT_USER;
// Put into sizes and handles before a call that may fail, so that any write to them shows.
constexpr std::uint32_t kUntouched = 0xA5A5;

// Cuts each character down to a char, which is enough for the ASCII paths shown in trace messages.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// "root:Installation" for each registry read, in order.
std::vector<std::string> KeysRead(const RecordedServices& services) {
    // In the order of InstallInfoKeys, as both are indexed with the same i.
    static const char* const names[] = {"Client", "Workgroup", "Server"};
    std::vector<std::string> out;
    for (const ServiceCall& c : services.Of("reg")) {
        // The question mark stays when a read matches none of the three keys, so an unexpected key
        // fails the comparison instead of vanishing from it.
        std::string entry = std::to_string(c.root) + ":?";
        for (int i = 0; i < 3; ++i) {
            // The backslash test after the prefix keeps a key whose name merely begins like
            // another from matching it.
            if (c.text.rfind(InstallInfoKeys[i], 0) == 0 && c.text[wcslen(InstallInfoKeys[i])] == L'\\')
                entry = std::to_string(c.root) + ":" + names[i];
        }
        out.push_back(entry);
    }
    return out;
}

// An empty list gives an empty string, which is how tests state that nothing was read.
std::string Joined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& s : items) out += (out.empty() ? "" : " ") + s;
    return out;
}

class InstallInfoTest : public ::testing::Test {
 protected:
    // Declared before the recorder, so it is built first and destroyed last. It uses the registry
    // functions directly, and its own work never appears among the recorded calls.
    InstallKeySandbox keys;
    RecordedServices services;
};

// No key holds a value here, so every lookup runs through its whole list and the reads show the
// full order.
TEST_F(InstallInfoTest, EachKindTriesItsKeysUnderRootOneThenFour) {
    struct Case {
        InstallKind kind;
        const char* keys;
    } cases[] = {
        {0, "1:Client 4:Client"},
        {1, "1:Workgroup 4:Workgroup"},
        {2, "1:Server 4:Server"},
        {10, "1:Client 4:Client 1:Workgroup 4:Workgroup 1:Server 4:Server"},
        {20, "1:Workgroup 4:Workgroup 1:Server 4:Server"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind));
        services.Clear();
        wchar_t buffer[16] = L"keep";
        std::uint32_t size = sizeof buffer;
        EXPECT_EQ(kInstallInfoFailed, GetInstallInfoValue(kInstallDirValue, &size, buffer, c.kind));
        EXPECT_EQ(c.keys, Joined(KeysRead(services)));
        EXPECT_EQ(sizeof buffer, size) << "size changed by a failed lookup";
        EXPECT_STREQ(L"keep", buffer);
    }
}

TEST_F(InstallInfoTest, OtherKindsAreRejectedWithoutRegistryAccess) {
    // With a value in place, a kind that was wrongly accepted could find something; the failure
    // therefore comes from the kind and not from an empty registry.
    keys.Set(kLm, 0, kInstallDirValue, L"C:\\Client");
    for (InstallKind kind : {3, 11, -1, 5, 21, 100}) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        services.Clear();
        wchar_t buffer[32] = L"keep";
        std::uint32_t size = sizeof buffer;
        EXPECT_EQ(kInstallInfoFailed, GetInstallInfoValue(kInstallDirValue, &size, buffer, kind));
        EXPECT_EQ("", Joined(KeysRead(services))) << "registry read for a rejected kind";
        EXPECT_EQ(sizeof buffer, size);
        EXPECT_STREQ(L"keep", buffer);
    }
}

// Each case stores competing values and checks both the winner and where the reading stopped, so
// reads past the winner fail the test as well.
TEST_F(InstallInfoTest, FirstKeyAndRootHoldingTheValueWins) {
    struct Value {
        int root;
        int index;
        const wchar_t* text;
    };
    struct Case {
        const char* what;
        std::vector<Value> values;
        InstallKind kind;
        const wchar_t* expected;
        const char* keysRead;
    } cases[] = {
        {"Client root 1 wins over every other for kind 10",
         {{kCu, 0, L"C4"}, {kLm, 1, L"W1"}, {kLm, 2, L"S1"}, {kLm, 0, L"C1"}}, 10, L"C1", "1:Client"},
        {"root 4 of Client before Workgroup", {{kCu, 0, L"C4"}, {kLm, 1, L"W1"}}, 10, L"C4", "1:Client 4:Client"},
        {"kind 20 never reads Client", {{kLm, 0, L"C1"}, {kCu, 2, L"S4"}}, 20, L"S4",
         "1:Workgroup 4:Workgroup 1:Server 4:Server"},
        {"Workgroup root 4 before Server root 1", {{kCu, 1, L"W4"}, {kLm, 2, L"S1"}}, 20, L"W4",
         "1:Workgroup 4:Workgroup"},
        {"kind 2 reads only Server", {{kLm, 0, L"C1"}, {kLm, 1, L"W1"}, {kCu, 2, L"S4"}}, 2, L"S4",
         "1:Server 4:Server"},
        {"kind 0 ignores Workgroup", {{kLm, 1, L"W1"}}, 0, nullptr, "1:Client 4:Client"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Nested inside the fixture's sandbox: it hides values of the previous case and removes
        // this case's own when the round ends.
        InstallKeySandbox local;
        for (const Value& v : c.values) local.Set(v.root, v.index, kInstallDirValue, v.text);
        services.Clear();
        wchar_t buffer[64] = L"keep";
        std::uint32_t size = sizeof buffer;
        const std::uint32_t result = GetInstallInfoValue(kInstallDirValue, &size, buffer, c.kind);
        EXPECT_EQ(c.keysRead, Joined(KeysRead(services)));
        if (c.expected) {
            ASSERT_EQ(kInstallInfoOk, result);
            EXPECT_STREQ(c.expected, buffer);
            // Bytes including the terminator: "C1" gives (2 + 1) * 2 = 6.
            EXPECT_EQ((wcslen(c.expected) + 1) * sizeof(wchar_t), size) << "size holds the bytes stored";
        } else {
            EXPECT_EQ(kInstallInfoFailed, result);
            EXPECT_EQ(sizeof buffer, size);
        }
    }
}

// The buffer holds 8 characters, 16 bytes. The Client value needs 62 bytes and is passed over like
// a missing one, while "C:\WG" needs (5 + 1) * 2 = 12. The failed read must not spoil the size
// offered to the next key.
TEST_F(InstallInfoTest, ValueThatDoesNotFitFallsThroughToTheNextKey) {
    keys.Set(kLm, 0, kInstallDirValue, L"C:\\A\\Much\\Longer\\Client\\Folder");
    keys.Set(kLm, 1, kInstallDirValue, L"C:\\WG");
    wchar_t buffer[8] = {};
    std::uint32_t size = sizeof buffer;
    ASSERT_EQ(kInstallInfoOk, GetInstallInfoValue(kInstallDirValue, &size, buffer, kInstallAny));
    EXPECT_STREQ(L"C:\\WG", buffer);
    EXPECT_EQ(12u, size);
}

// Only one backslash goes, a forward slash stays, and a string that is nothing but a backslash is
// left whole.
TEST_F(InstallInfoTest, DirAndDataLoseOneTrailingBackslash) {
    struct Case {
        const wchar_t* stored;
        const wchar_t* returned;
    } cases[] = {
        {L"C:\\Kel\\", L"C:\\Kel"},
        {L"C:\\Kel", L"C:\\Kel"},
        {L"C:\\Kel\\\\", L"C:\\Kel\\"},
        {L"\\", L"\\"},
        {L"a\\", L"a"},
        {L"C:/Kel/", L"C:/Kel/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.stored));
        InstallKeySandbox local;
        local.Set(kLm, 2, kInstallDirValue, c.stored);
        // Stored under the other root than the directory, so the data lookup has to get past a
        // Server key that exists but lacks its value.
        local.Set(kCu, 2, kInstallDataValue, c.stored);
        // For "C:\Kel\" this is (7 + 1) * 2 = 16, although the trimmed text would need only 14.
        const std::uint32_t storedBytes = static_cast<std::uint32_t>((wcslen(c.stored) + 1) * sizeof(wchar_t));
        for (auto lookup : {GetInstallDir, GetInstallData}) {
            wchar_t buffer[32];
            std::uint32_t size = sizeof buffer;
            ASSERT_EQ(kInstallInfoOk, lookup(&size, buffer, kInstallServer));
            EXPECT_STREQ(c.returned, buffer);
            EXPECT_EQ(storedBytes, size) << "the returned size is not adjusted by the trim";
        }
    }
}

// Only the data value is stored, so the directory lookup fails even though the key exists. The
// buffer ends in a backslash to reveal a trim done after a failed lookup.
TEST_F(InstallInfoTest, FailedDirLookupLeavesBufferAndSize) {
    keys.Set(kLm, 0, kInstallDataValue, L"C:\\Data\\");
    wchar_t buffer[16] = L"keep\\";
    std::uint32_t size = kUntouched;
    EXPECT_EQ(kInstallInfoFailed, GetInstallDir(&size, buffer, kInstallAny));
    EXPECT_EQ(kUntouched, size);
    EXPECT_STREQ(L"keep\\", buffer);
}

// Installations in temp folders, each with a bin folder that may hold the probe library.
class LocatorTest : public InstallInfoTest {
 protected:
    static constexpr const wchar_t* kProbe = L"kelprobe.dll";
    TempFolder folder{L"locator"};

    // Returns the folder without a trailing separator, ready to be stored as InstallDir. The bin
    // folder is made even without the probe, so such an installation lacks only the file.
    std::wstring Install(const wchar_t* name, bool withProbe) {
        const std::wstring root = folder.MakeFolder(name);
        const std::wstring bin = folder.MakeFolder(std::wstring(name) + L"\\bin");
        if (withProbe) {
            // The original lies beside the test program, which is why opening the bare name can
            // also succeed in the tests below.
            EXPECT_TRUE(CopyFileW((ProgramFolder() + kProbe).c_str(), (bin + L"\\" + kProbe).c_str(), FALSE));
        }
        return root;
    }

    // Opens through the locator and closes whatever it opened; returns the status.
    std::int32_t Open(const std::wstring& name) {
        KTLibHandle handle = reinterpret_cast<KTLibHandle>(static_cast<std::uintptr_t>(kUntouched));
        const std::int32_t status = OpenEngineLibrary(name.c_str(), &handle);
        if (status == 0) {
            EXPECT_NE(reinterpret_cast<KTLibHandle>(static_cast<std::uintptr_t>(kUntouched)), handle);
            // Windows does not delete a library file while it is loaded, so without the close the
            // temp folder could not be removed.
            KTLibClose(handle);
        } else {
            EXPECT_EQ(reinterpret_cast<KTLibHandle>(static_cast<std::uintptr_t>(kUntouched)), handle)
                << "handle written by a failed open";
        }
        return status;
    }

    std::vector<std::wstring> Texts(const char* what) const {
        std::vector<std::wstring> out;
        for (const ServiceCall& c : services.Of(what)) out.push_back(c.text);
        return out;
    }
};

// The Client installation holds the probe, so a search would have something to find. The missing
// path must fail with its own status and without a second open.
TEST_F(LocatorTest, NamesWithASeparatorAreOpenedAsGiven) {
    keys.Set(kLm, 0, kInstallDirValue, Install(L"client", true));
    const std::wstring probe = ProgramFolder() + kProbe;
    std::wstring forward = probe;
    for (wchar_t& ch : forward)
        if (ch == L'\\') ch = L'/';
    for (const std::wstring& name : {probe, forward, std::wstring(L".\\") + kProbe, std::wstring(L"missing/x.dll")}) {
        SCOPED_TRACE(Narrow(name));
        services.Clear();
        const std::int32_t status = Open(name);
        EXPECT_EQ(std::vector<std::wstring>{name}, Texts("open"));
        EXPECT_EQ(services.Of("open")[0].result, status) << "the status of the one open is returned";
        EXPECT_TRUE(services.Of("reg").empty()) << "registry read for a name with a path";
        EXPECT_TRUE(services.Of("file").empty());
    }
}

// Two installations hold the file; the search must end at the first, with one probe, one open and
// no read of Workgroup.
TEST_F(LocatorTest, ClientCopyIsPreferredAndProbedForReading) {
    const std::wstring client = Install(L"client", true);
    keys.Set(kLm, 0, kInstallDirValue, client);
    keys.Set(kLm, 1, kInstallDirValue, Install(L"workgroup", true));
    EXPECT_EQ(0, Open(kProbe));
    const std::wstring expected = client + L"\\bin\\" + kProbe;
    EXPECT_EQ(std::vector<std::wstring>{expected}, Texts("file"));
    EXPECT_EQ(static_cast<std::int32_t>(KT_FILE_READ), services.Of("file")[0].root) << "probe opens for reading";
    EXPECT_EQ(1u, services.Of("fileclose").size()) << "the probe's file is closed";
    EXPECT_EQ(std::vector<std::wstring>{expected}, Texts("open"));
    EXPECT_EQ("1:Client", Joined(KeysRead(services)));
}

// Client has no value, so it costs two reads and no probe. Workgroup's directory is found but its
// probe fails, and the search moves on to Server.
TEST_F(LocatorTest, ServerCopyUsedWhenWorkgroupLacksTheFile) {
    const std::wstring workgroup = Install(L"workgroup", false);
    const std::wstring server = Install(L"server", true);
    keys.Set(kCu, 1, kInstallDirValue, workgroup);
    keys.Set(kCu, 2, kInstallDirValue, server);
    EXPECT_EQ(0, Open(kProbe));
    EXPECT_EQ("1:Client 4:Client 1:Workgroup 4:Workgroup 1:Server 4:Server", Joined(KeysRead(services)));
    EXPECT_EQ((std::vector<std::wstring>{workgroup + L"\\bin\\" + kProbe, server + L"\\bin\\" + kProbe}),
              Texts("file"));
    EXPECT_EQ(std::vector<std::wstring>{server + L"\\bin\\" + kProbe}, Texts("open"));
}

TEST_F(LocatorTest, TrailingSeparatorIsKeptInTheComposedPath) {
    const std::wstring client = Install(L"client", true);
    keys.Set(kLm, 0, kInstallDirValue, client + L"\\");
    EXPECT_EQ(0, Open(kProbe));
    // The doubled backslash shows that the stored directory is used untrimmed, unlike the result
    // of GetInstallDir. Windows accepts the repeated separator.
    const std::wstring expected = client + L"\\\\bin\\" + kProbe;
    EXPECT_EQ(std::vector<std::wstring>{expected}, Texts("file"));
    EXPECT_EQ(std::vector<std::wstring>{expected}, Texts("open"));
}

// The probe only tests that the file can be opened, so this fake file passes it and fails at
// loading. From there the locator goes straight to the bare name, although two good installations
// are registered.
TEST_F(LocatorTest, BareNameTriedWhenTheFoundCopyFailsToLoad) {
    const std::wstring client = Install(L"client", false);
    WriteFileBytes(client + L"\\bin\\" + kProbe, "this is not a library");
    keys.Set(kLm, 0, kInstallDirValue, client);
    keys.Set(kLm, 1, kInstallDirValue, Install(L"workgroup", true));
    keys.Set(kLm, 2, kInstallDirValue, Install(L"server", true));
    EXPECT_EQ(0, Open(kProbe)) << "the bare name is found in the program's folder";
    EXPECT_EQ((std::vector<std::wstring>{client + L"\\bin\\" + kProbe, kProbe}), Texts("open"));
    EXPECT_NE(0, services.Of("open")[0].result);
    EXPECT_EQ("1:Client", Joined(KeysRead(services))) << "Workgroup and Server are not searched";
}

TEST_F(LocatorTest, NoInstallationHoldsTheFile) {
    keys.Set(kLm, 0, kInstallDirValue, Install(L"client", false));
    keys.Set(kCu, 2, kInstallDirValue, Install(L"server", false));
    const std::wstring missing = L"kelnosuch.dll";
    const std::int32_t status = Open(missing);
    EXPECT_NE(0, status);
    EXPECT_EQ(std::vector<std::wstring>{missing}, Texts("open"));
    EXPECT_EQ(services.Of("open")[0].result, status) << "the bare open's status is the result";
    // One probe each for Client and Server; Workgroup has no directory to probe.
    EXPECT_EQ(2u, services.Of("file").size());
    EXPECT_EQ(0, Open(kProbe)) << "found by the platform's own search";
}

// Without memory the locator skips the search altogether. The count at the end proves that an
// allocation was really attempted.
TEST_F(LocatorTest, AllocationFailureOpensTheBareName) {
    keys.Set(kLm, 0, kInstallDirValue, Install(L"client", true));
    services.failAllocations = true;
    EXPECT_EQ(0, Open(kProbe));
    EXPECT_EQ(std::vector<std::wstring>{kProbe}, Texts("open"));
    EXPECT_TRUE(services.Of("reg").empty());
    EXPECT_GE(services.allocations, 1);
}

// Probes are pretended because such folders do not exist on disk. 243 + 17 = 260 characters still
// fit, 244 + 17 = 261 do not. The directory of 260 characters must itself still be read, as a
// value that did not fit would lead to a read of the next key.
TEST_F(LocatorTest, OverlongPathsNeverOverrunTheBuffers) {
    services.pretendFilesExist = true;
    struct Case {
        std::size_t dirChars;
        bool composedFits;
    } cases[] = {{243, true}, {244, false}, {260, false}};  // dir + "\bin\" + "kelprobe.dll" = dir + 17
    for (const Case& c : cases) {
        SCOPED_TRACE("InstallDir of " + std::to_string(c.dirChars) + " characters");
        InstallKeySandbox local;
        const std::wstring dir = L"C:\\" + std::wstring(c.dirChars - 3, L'd');
        local.Set(kLm, 0, kInstallDirValue, dir);
        // A second candidate, there to show that the search does not go on after an overlong path.
        local.Set(kLm, 1, kInstallDirValue, L"C:\\wg");
        services.Clear();
        // The status is ignored: the long path leads to no real file, so only the attempted opens
        // matter.
        Open(kProbe);
        const std::vector<std::wstring> opens = Texts("open");
        if (c.composedFits) {
            ASSERT_FALSE(opens.empty());
            EXPECT_EQ(dir + L"\\bin\\" + kProbe, opens[0]);
        } else {
            EXPECT_EQ(std::vector<std::wstring>{kProbe}, opens) << "a found path over 260 characters ends the search";
        }
        EXPECT_EQ("1:Client", Joined(KeysRead(services)));
    }
}

// Here the value itself, 303 characters, does not fit and counts as missing, so the search
// continues to Server. This differs from a directory that fits but makes the composed path too
// long, which ends the search.
TEST_F(LocatorTest, InstallDirTooLongForTheBufferIsSkipped) {
    keys.Set(kLm, 0, kInstallDirValue, L"C:\\" + std::wstring(300, L'x'));
    const std::wstring server = Install(L"server", true);
    keys.Set(kLm, 2, kInstallDirValue, server);
    EXPECT_EQ(0, Open(kProbe));
    EXPECT_EQ(std::vector<std::wstring>{server + L"\\bin\\" + kProbe}, Texts("open"));
}

}  // namespace
}  // namespace kel::test
