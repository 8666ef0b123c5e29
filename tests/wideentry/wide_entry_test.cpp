// SQLConfigDataSourceW end to end: Wine's installer, the simulated engine's driver library (which Wine 8 loads) or
// kelsetup.dll itself (which Wine 10 loads), and ConfigDSNW; the same cases in code page 1252 and in code page 932.
#include <windows.h>

#include <odbcinst.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dsntool/posted_errors.h"
#include "platform/code_page.h"
#include "recording_installer.h"
#include "testsupport/setuplib/setup_library.h"
#include "simengine/testing/simengine_fixture.h"

namespace {

namespace rec = kel::recinst;
using rec::NothingStoredW;
using rec::ScopedDataSourceW;
using rec::StoredW;

constexpr char kDriver[] = "Kel ODBC Engine Interface (wide entry test)";
constexpr wchar_t kDriverW[] = L"Kel ODBC Engine Interface (wide entry test)";

std::wstring WideList(const std::vector<std::wstring>& strings) {
    std::wstring list;
    for (const auto& s : strings) list += s + L'\0';
    return list + L'\0';
}

std::string Posted(const std::vector<kelodbc::PostedError>& posted) {
    std::string text;
    for (const auto& p : posted) text += "[" + std::to_string(p.code) + "] " + p.message + "\n";
    return text.empty() ? "(nothing posted)" : text;
}

class WideEntry : public ::testing::Test {
 protected:
    static void SetUpTestSuite() { ASSERT_TRUE(kelodbc::RecordPostedErrors()) << "the installer could not be patched"; }

    void SetUp() override {
        kelsim::testing::InstallOptions options;
        options.registerKeys = true;
        options.demoName = "DEMODATA";
        engine_ = std::make_unique<kelsim::testing::SimulatedEngine>(options);
        ASSERT_TRUE(engine_->installed()) << kelsim::testing::SimulatedEngine::ToAnsi(engine_->error());
        // Driver is the simulated engine's driver library, as the tool registers it: Wine 8 loads that one.
        driver_ = std::make_unique<rec::ScopedDriver>(kDriver,
                                                      kelsim::testing::SimulatedEngine::ToAnsi(engine_->driverPath()),
                                                      kel::testing::SetupEntryPath());
        ASSERT_TRUE(driver_->ok());
        kelodbc::ClearPostedErrors();
    }

    static bool Japanese() { return GetACP() == 932; }

    std::unique_ptr<kelsim::testing::SimulatedEngine> engine_;
    std::unique_ptr<rec::ScopedDriver> driver_;
};

TEST_F(WideEntry, RunsInTheCodePageItIsMeantFor) {
    const char* expected = getenv("LC_ALL");
    const UINT page = GetACP();
    EXPECT_EQ(expected != nullptr && std::string(expected).rfind("ja_JP", 0) == 0 ? 932u : 1252u, page);
}

TEST_F(WideEntry, PlainAddIsStored) {
    ScopedDataSourceW dsn(L"KelWidePlain");
    const std::wstring attributes = WideList({L"DSN=KelWidePlain", L"DBQ=DEMODATA", L"Description=plain data"});
    ASSERT_TRUE(SQLConfigDataSourceW(nullptr, ODBC_ADD_DSN, kDriverW, attributes.c_str()))
        << Posted(kelodbc::TakePostedErrors());
    EXPECT_EQ(L"plain data", StoredW(dsn.name(), L"Description"));
    EXPECT_EQ(L"DEMODATA", StoredW(dsn.name(), L"DBQ"));
}

// 日本 in the description: refused in code page 1252 with the key, the character and the page named, and stored
// whole in code page 932.
TEST_F(WideEntry, DescriptionTheCodePageCannotHoldIsRefusedOrStoredWhole) {
    ScopedDataSourceW dsn(L"KelWideUni");
    const std::wstring attributes = WideList({L"DSN=KelWideUni", L"DBQ=DEMODATA", L"Description=\u65E5\u672C data"});
    const BOOL done = SQLConfigDataSourceW(nullptr, ODBC_ADD_DSN, kDriverW, attributes.c_str());
    const auto posted = kelodbc::TakePostedErrors();
    if (Japanese()) {
        ASSERT_TRUE(done) << Posted(posted);
        EXPECT_EQ(L"\u65E5\u672C data", StoredW(dsn.name(), L"Description"));
        return;
    }
    EXPECT_FALSE(done) << "a description code page 1252 cannot hold was taken";
    EXPECT_TRUE(NothingStoredW(dsn.name())) << "something of the refused data source was stored";
    ASSERT_EQ(1u, posted.size()) << Posted(posted);
    EXPECT_EQ(static_cast<uint32_t>(ODBC_ERROR_INVALID_KEYWORD_VALUE), posted[0].code);
    for (const char* fragment : {"Description", "U+65E5", "1252", "Nothing was stored"}) {
        EXPECT_NE(std::string::npos, posted[0].message.find(fragment))
            << "expected \"" << fragment << "\" in: " << posted[0].message;
    }
}

// ő is in neither code page: the name is refused as a name, in each page.
TEST_F(WideEntry, NameTheCodePageCannotHoldIsRefusedAsAName) {
    ScopedDataSourceW dsn(L"KelWide\u0151");
    ScopedDataSourceW lossy(L"KelWide?");
    ScopedDataSourceW bestFit(L"KelWideo");
    const std::wstring attributes = WideList({L"DSN=KelWide\u0151", L"DBQ=DEMODATA"});
    EXPECT_FALSE(SQLConfigDataSourceW(nullptr, ODBC_ADD_DSN, kDriverW, attributes.c_str()));
    const auto posted = kelodbc::TakePostedErrors();
    for (const auto* name : {&dsn, &lossy, &bestFit}) {
        EXPECT_TRUE(NothingStoredW(name->name())) << "a data source was stored for the refused name";
    }
    ASSERT_EQ(1u, posted.size()) << Posted(posted);
    EXPECT_EQ(static_cast<uint32_t>(ODBC_ERROR_INVALID_NAME), posted[0].code);
    const std::string page = std::to_string(GetACP());
    for (const std::string& fragment : {std::string("DSN"), std::string("U+0151"), page}) {
        EXPECT_NE(std::string::npos, posted[0].message.find(fragment))
            << "expected \"" << fragment << "\" in: " << posted[0].message;
    }
}

// The narrow entry point with the same description in Shift-JIS stores the same text in code page 932.
TEST_F(WideEntry, NarrowEntryStoresTheSameTextInCodePage932) {
    if (!Japanese()) GTEST_SKIP() << "the Shift-JIS bytes mean other characters in code page " << GetACP();
    ScopedDataSourceW dsn(L"KelNarrowUni");
    const std::string attributes = std::string("DSN=KelNarrowUni") + '\0' + "DBQ=DEMODATA" + '\0' +
                                   "Description=\x93\xFA\x96\x7B data" + '\0' + '\0';
    ASSERT_TRUE(SQLConfigDataSource(nullptr, ODBC_ADD_DSN, kDriver, attributes.c_str()))
        << Posted(kelodbc::TakePostedErrors());
    EXPECT_EQ(L"\u65E5\u672C data", StoredW(dsn.name(), L"Description"));
}

// The system's conversion as the wide entry point uses it: exact, never a best-fit or default character.
TEST(ExactConversion, TableOfCharactersInTheProcessCodePage) {
    const struct {
        const char16_t* character;
        const char* in1252;  // null: not held
        const char* in932;
    } cases[] = {
        {u"A", "A", "A"},
        {u"\u00E9", "\xE9", nullptr},       // é
        {u"\u20AC", "\x80", nullptr},       // €
        {u"\u0151", nullptr, nullptr},      // ő: 1252's best fit gives "o"
        {u"\uFF76", nullptr, "\xB6"},       // halfwidth ｶ
        {u"\u65E5", nullptr, "\x93\xFA"},   // 日
        {u"\u672C", nullptr, "\x96\x7B"},   // 本, its trail byte "{"
        {u"\u30BD", nullptr, "\x83\x5C"},   // ソ, its trail byte "\"
        {u"\U0001F600", nullptr, nullptr},  // a surrogate pair
        {u"\xDC00", nullptr, nullptr},      // a lone trail surrogate
        {u"?", "?", "?"},
    };
    const UINT page = GetACP();
    ASSERT_TRUE(page == 1252 || page == 932) << "code page " << page;
    for (const auto& c : cases) {
        const char* expected = page == 932 ? c.in932 : c.in1252;
        std::string bytes;
        const bool held = kel::EncodeInProcessCodePage(c.character, bytes);
        const auto code = static_cast<unsigned>(c.character[0]);
        EXPECT_EQ(expected != nullptr, held) << "character starting with unit " << std::hex << code;
        if (expected != nullptr && held) {
            EXPECT_EQ(expected, bytes) << "character starting with unit " << std::hex << code;
        }
    }
}

// The visible dialog-class windows of a thread: message boxes and dialogs alike.
struct DialogWindows {
    HWND box = nullptr;
    int count = 0;
};

BOOL CALLBACK CollectDialogs(HWND window, LPARAM data) {
    auto* found = reinterpret_cast<DialogWindows*>(data);
    wchar_t name[64] = L"";
    GetClassNameW(window, name, 64);
    if (IsWindowVisible(window) && std::wstring(name) == L"#32770") {
        ++found->count;
        found->box = window;
    }
    return TRUE;
}

// With a window, the refusal is a message box owned by it, with the character shown, and no setup dialog opens.
TEST_F(WideEntry, WithAWindowTheRefusalIsABoxAndNoDialog) {
    if (Japanese()) GTEST_SKIP() << "code page 932 holds the description";
    ScopedDataSourceW dsn(L"KelWideBox");
    HWND owner = CreateWindowExW(0, L"STATIC", L"wide entry test owner", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                 nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(nullptr, owner);
    const DWORD thread = GetCurrentThreadId();
    std::atomic<bool> stop{false};
    std::wstring boxText;
    int windowsSeen = 0;
    std::thread watcher([&] {
        for (int tick = 0; tick < 400 && !stop; ++tick) {
            Sleep(50);
            DialogWindows found;
            EnumThreadWindows(thread, CollectDialogs, reinterpret_cast<LPARAM>(&found));
            if (found.box == nullptr) continue;
            windowsSeen = found.count;
            wchar_t text[1024] = L"";
            GetDlgItemTextW(found.box, 0xFFFF, text, 1024);
            boxText = text;
            PostMessageW(found.box, WM_COMMAND, IDOK, 0);
            return;
        }
    });
    const std::wstring attributes = WideList({L"DSN=KelWideBox", L"DBQ=DEMODATA", L"Description=\u65E5\u672C data"});
    const BOOL done = SQLConfigDataSourceW(owner, ODBC_ADD_DSN, kDriverW, attributes.c_str());
    stop = true;
    watcher.join();
    DestroyWindow(owner);
    EXPECT_FALSE(done);
    EXPECT_TRUE(NothingStoredW(dsn.name()));
    EXPECT_EQ(1, windowsSeen) << "expected the message box alone";
    for (const wchar_t* fragment : {L"Description", L"U+65E5 (\u65E5)", L"1252"}) {
        EXPECT_NE(std::wstring::npos, boxText.find(fragment)) << "a fragment is missing from the box's text";
    }
    EXPECT_TRUE(kelodbc::TakePostedErrors().empty()) << "a request with a window posted its reason as well";
}

}  // namespace
