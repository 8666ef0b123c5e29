// The DSN writer under test in-process: a setup context of our own over the recording installer and a
// simulated engine whose install information the library finds.
#pragma once

#include <windows.h>

#include <odbcinst.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cfg.h"
#include "platform/code_page.h"
#include "recording_installer.h"
#include "setup/dsn_writer.h"
#include "setup/save_store.h"
#include "setup/setup_record.h"
#include "simengine/testing/simengine_fixture.h"
#include "testsupport/uiauto/uiauto.h"
#include "testsupport/uiauto/window_tools.h"

namespace writertest {

namespace rec = kel::recinst;

// A driver description of this program's own, registered for the suite, so no other program is touched.
constexpr char kDriver[] = "Kel ODBC Engine Interface (writer test)";
constexpr char kDemo[] = "DEMODATA";

inline std::wstring Text(UINT id) {
    wchar_t buffer[1100] = L"";
    LoadStringW(GetModuleHandleW(nullptr), id, buffer, 1100);
    return buffer;
}

// wsprintf of a string resource with one text, as the user sees it.
inline std::wstring Formatted(UINT id, const std::string& argument) {
    wchar_t out[1100] = L"";
    wsprintfW(out, Text(id).c_str(), uiauto::wide(argument).c_str());
    return out;
}

class WriterTest : public ::testing::Test {
protected:
    // The engine as every case expects it: the server runs, version 9 (engine kind 1).
    static kelsim::EngineSettings Settings() {
        kelsim::EngineSettings settings;
        settings.dataDirectory = engine_ ? uiauto::utf8(engine_->dataDir()) : std::string();
        settings.serverRunning = true;
        settings.serverVersion = 9;
        return settings;
    }

    static void SetUpTestSuite() {
        std::setlocale(LC_ALL, "");
        kel::g_setup.moduleInstance = GetModuleHandleW(nullptr);
        ASSERT_TRUE(rec::UseVariant(rec::kRecordingFolder));
        kelsim::testing::InstallOptions options;
        options.registerKeys = true;
        options.settings = Settings();
        options.demoName = kDemo;
        engine_ = new kelsim::testing::SimulatedEngine(options);
        ASSERT_TRUE(engine_->installed()) << uiauto::utf8(engine_->error());
        driver_ = new rec::ScopedDriver(kDriver, "kelsetup.dll", "kelsetup.dll");
        ASSERT_TRUE(driver_->ok());
    }
    static void TearDownTestSuite() {
        delete driver_;
        driver_ = nullptr;
        delete engine_;
        engine_ = nullptr;
    }

    void SetUp() override {
        std::memset(&record_, 0, sizeof record_);
        kel::g_setup.record = &record_;
        kel::g_setup.addRequest = 1;
        kel::g_setup.driverDescription = kDriver;
        kel::g_setup.engineKind = 1;
        kel::g_setup.engineHandle = -1;
        kel::g_setup.initialDsn[0] = '\0';
        installer_ = std::make_unique<rec::LoadedInstaller>();
        ASSERT_TRUE(rec::IsRecording());
        rec::Clear();
    }
    void TearDown() override { kel::g_setup.record = nullptr; }

    void Set(int slot, const std::string& value) { kel::StoreAttribute(record_[slot], value.c_str(), kel::ProcessCodePage()); }

    // A request as ConfigDSN would leave it: the record from attributes, the initial name from DSN.
    void Request(bool add, const std::vector<std::pair<int, std::string>>& values) {
        kel::g_setup.addRequest = add ? 1 : 0;
        for (const auto& v : values) Set(v.first, v.second);
        std::strcpy(kel::g_setup.initialDsn, record_[kel::kDsn].present ? record_[kel::kDsn].value : "");
    }

    static std::optional<std::string> Stored(const std::string& dsn, const char* key) {
        return rec::RegistryValue(HKEY_CURRENT_USER, rec::SectionPath(rec::kOdbcIni, dsn), key);
    }
    static bool Exists(const std::string& dsn) {
        return rec::RegistryKeyExists(HKEY_CURRENT_USER, rec::SectionPath(rec::kOdbcIni, dsn));
    }
    static void StoreSection(const std::string& dsn, const std::vector<std::pair<std::string, std::string>>& keys) {
        ASSERT_TRUE(rec::SetRegistryValue(HKEY_CURRENT_USER, rec::SectionPath(rec::kOdbcIni, "ODBC Data Sources"),
                                          dsn.c_str(), kDriver));
        for (const auto& kv : keys) {
            ASSERT_TRUE(rec::SetRegistryValue(HKEY_CURRENT_USER, rec::SectionPath(rec::kOdbcIni, dsn),
                                              kv.first.c_str(), kv.second));
        }
    }

    // The data source's keys written after the entry, in order, as "Key=value".
    static std::vector<std::string> WrittenKeys() {
        std::vector<std::string> keys;
        for (const auto& c : rec::CallsOf("SQLWritePrivateProfileString")) keys.push_back(c.arg(1) + "=" + c.arg(2));
        return keys;
    }

    // Whether anything of a save's journal is left in either hive: its value or its key.
    static bool JournalLeft() {
        for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
            HKEY key = nullptr;
            if (RegOpenKeyExW(hive, kel::kJournalKeyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
            RegCloseKey(key);
            return true;
        }
        return false;
    }

    // Removes what a test's save left of its journal.
    static void RemoveJournal() {
        for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) RegDeleteKeyW(hive, kel::kJournalKeyPath);
    }

    static kelsim::testing::SimulatedEngine* engine_;
    static rec::ScopedDriver* driver_;
    kel::SetupRecord record_;
    std::unique_ptr<rec::LoadedInstaller> installer_;
};

inline kelsim::testing::SimulatedEngine* WriterTest::engine_ = nullptr;
inline rec::ScopedDriver* WriterTest::driver_ = nullptr;

}  // namespace writertest
