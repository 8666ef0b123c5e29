// The connection test driven directly, through Wine's odbc32, unixODBC and the scripted test driver.
#include <gtest/gtest.h>

#include <windows.h>
#include <sqlext.h>

#include <cstring>
#include <string>
#include <vector>

#include "cfg.h"
#include "dialogs/connection_check.h"
#include "odbc_shim.h"
#include "platform/code_page.h"
#include "setup/messages.h"
#include "setup/setup_record.h"
#include "test_driver.h"
#include "testsupport/odbccp32/recording_installer.h"
#include "testsupport/uiauto/uiauto.h"
#include "testsupport/uiauto/window_tools.h"

namespace {

using kel::odbcdrv::Answer;
using odbcshim::Cursor;

const std::string kPrefix = "DRIVER={Quorvanta ODBC Client Interface};DBQ=";

class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(kel::odbcdrv::ScriptPath().empty()) << "KEL_ODBCDRV_SCRIPT is not set";
    kel::g_setup.moduleInstance = GetModuleHandleW(nullptr);
    std::memset(&record_, 0, sizeof record_);
    kel::g_setup.record = &record_;
    odbcshim::Reset();
    ASSERT_NE(parent_.hwnd(), nullptr);
  }

  void TearDown() override {
    kel::g_setup.record = nullptr;
    kel::odbcdrv::RemoveScript();
  }

  void Set(int index, const std::string& value) { kel::StoreAttribute(record_[index], value.c_str(), kel::ProcessCodePage()); }

  // Runs the test with the scripted answers to its boxes; every box must be answered by the script.
  int Run(uiauto::Session& s) {
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    int result = kel::TestConnection(parent_.hwnd());
    s.finish();
    return result;
  }

  // Every handle the test allocated is freed, the arrow is back before the frees, the wait cursor was up while
  // connecting, and the environment goes last.
  void ExpectCleanExit(int line) {
    SCOPED_TRACE("from line " + std::to_string(line) + "; calls: " + odbcshim::Sequence());
    EXPECT_TRUE(odbcshim::state().live.empty()) << odbcshim::state().live.size() << " handle(s) left allocated";
    EXPECT_EQ(odbcshim::CurrentCursor(), Cursor::Arrow) << "the arrow cursor is not back";
    for (const auto& c : odbcshim::state().calls) {
      if (c.function == "SQLFreeConnect" || c.function == "SQLFreeEnv") {
        EXPECT_EQ(c.cursor, Cursor::Arrow) << c.function << " ran before the arrow cursor was back";
      }
      if (c.function == "SQLDriverConnect") {
        EXPECT_EQ(c.cursor, Cursor::Wait) << "no wait cursor while connecting";
      }
    }
    const auto& calls = odbcshim::state().calls;
    if (!calls.empty() && !odbcshim::CallsOf("SQLFreeEnv").empty()) {
      EXPECT_EQ(calls.back().function, "SQLFreeEnv") << "the environment must be freed last";
    }
  }

  // The messages the Driver Manager handed over with SQL_SUCCESS, in order: what the error display must show.
  static std::vector<std::string> DisplayableErrors() {
    std::vector<std::string> out;
    for (const auto& c : odbcshim::CallsOf("SQLError")) {
      if (c.result != SQL_SUCCESS) break;
      out.push_back(c.text);
    }
    return out;
  }

  // Connects once with the current script, outside the code under test, and gives every message the Driver
  // Manager then hands back, in its order and uncut.
  static std::vector<std::string> DriverManagerOrder() {
    std::vector<std::string> out;
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (SQLAllocEnv(&env) != SQL_SUCCESS) return out;
    if (SQLAllocConnect(env, &dbc) == SQL_SUCCESS) {
      std::string in = kPrefix + "DEMODATA";
      SQLCHAR done[300];
      SQLSMALLINT doneLength = 0;
      SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(&in[0]), static_cast<SQLSMALLINT>(in.size()),
                                      done, sizeof done, &doneLength, SQL_DRIVER_COMPLETE);
      for (int i = 0; i < 20; ++i) {
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLCHAR msg[2048] = {};
        SQLSMALLINT len = 0;
        if (!SQL_SUCCEEDED(SQLError(env, dbc, SQL_NULL_HSTMT, state, &native, msg, sizeof msg, &len))) break;
        out.push_back(reinterpret_cast<char*>(msg));
      }
      if (SQL_SUCCEEDED(rc)) SQLDisconnect(dbc);
      SQLFreeConnect(dbc);
    }
    SQLFreeEnv(env);
    return out;
  }

  static void ExpectErrorBox(const uiauto::Seen& box, const std::string& text) {
    EXPECT_EQ(box.kind, uiauto::Kind::MessageBox);
    EXPECT_EQ(box.owner, nullptr) << "an error display box has an owner";
    EXPECT_EQ(uiauto::utf8(box.caption), "Errors during connection");
    EXPECT_EQ(box.icon, uiauto::Icon::Error);
    EXPECT_EQ(box.text, uiauto::wide(text));
  }

  void ExpectOwnedBox(const uiauto::Seen& box, const char* caption, UINT textId, uiauto::Icon icon) {
    EXPECT_EQ(box.owner, parent_.hwnd()) << "the outcome box is not owned by the dialog";
    EXPECT_EQ(uiauto::utf8(box.caption), caption);
    EXPECT_EQ(box.text, uiauto::wide(kel::SetupString(textId)));
    EXPECT_FALSE(box.text.empty()) << "string " << textId << " is missing";
    EXPECT_EQ(box.icon, icon);
  }

  kel::SetupRecord record_;
  uiauto::ParentWindow parent_;
};

TEST_F(ConnectionTest, TheDriverManagerIsGivenTheStringOfTheRecordByteForByte) {
  struct Case {
    const char* name;
    std::string dbq;
    bool dllPresent;
    std::string dll;
    bool kxPresent;
    std::string kx;
    std::string expected;
  };
  const std::string dll = "C:\\Quorvanta\\QVOEM.DLL";
  const Case cases[] = {
      {"no translation", "DEMODATA", false, "", false, "", kPrefix + "DEMODATA"},
      {"automatic translation", "DEMODATA", false, "", true, "Auto", kPrefix + "DEMODATA;KxTranslate=Auto"},
      {"translator first, then KxTranslate", "DEMODATA", true, dll, true, "Auto",
       kPrefix + "DEMODATA;TranslationDLL=" + dll + ";KxTranslate=Auto"},
      {"empty translator adds nothing", "DEMODATA", true, "", false, "", kPrefix + "DEMODATA"},
      {"empty KxTranslate adds nothing", "DEMODATA", true, dll, true, "", kPrefix + "DEMODATA;TranslationDLL=" + dll},
      {"a value whose slot is absent adds nothing", "DEMODATA", false, dll, false, "Auto", kPrefix + "DEMODATA"},
      {"a semicolon stays inside one braced value", "DEMO;DSN=Other", false, "", false, "", kPrefix + "{DEMO;DSN=Other}"},
      {"a closing brace is doubled", "A}B", false, "", false, "", kPrefix + "{A}}B}"},
      {"an opening brace is braced", "A{B", false, "", false, "", kPrefix + "{A{B}"},
      {"a leading blank is kept inside braces", " DEMO", false, "", false, "", kPrefix + "{ DEMO}"},
      {"a trailing blank is kept inside braces", "DEMO ", false, "", false, "", kPrefix + "{DEMO }"},
      {"a braced translator path", "DEMODATA", true, "C:\\a;b\\t.dll", false, "",
       kPrefix + "DEMODATA;TranslationDLL={C:\\a;b\\t.dll}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::memset(&record_, 0, sizeof record_);
    odbcshim::Reset();
    Set(kel::kDbq, c.dbq);
    std::strcpy(record_[kel::kTranslationDll].value, c.dll.c_str());
    record_[kel::kTranslationDll].present = c.dllPresent;
    std::strcpy(record_[kel::kKxTranslate].value, c.kx.c_str());
    record_[kel::kKxTranslate].present = c.kxPresent;
    ASSERT_TRUE(kel::odbcdrv::Script(Answer::Success));

    uiauto::Session s;
    s.expectMessageBox().answer(IDOK);
    EXPECT_EQ(Run(s), 1);
    // What the Driver Manager then hands the driver is its own affair (Wine 10's takes the braces off the driver's
    // name); the library's part is the call it makes.
    auto connects = odbcshim::CallsOf("SQLDriverConnect");
    ASSERT_EQ(connects.size(), 1u) << odbcshim::Sequence();
    EXPECT_EQ(connects[0].text, c.expected);
    EXPECT_EQ(connects[0].inLength, static_cast<SQLSMALLINT>(c.expected.size()));
    EXPECT_EQ(connects[0].window, nullptr);
    EXPECT_EQ(connects[0].completion, SQL_DRIVER_COMPLETE);
    EXPECT_EQ(connects[0].outMax, 300);
    EXPECT_TRUE(kel::odbcdrv::Connected()) << "the test driver was not reached";
    ASSERT_EQ(s.seen().size(), 1u);
    ExpectOwnedBox(s.seen()[0], "Test Connection", IDS_CONNECTED, uiauto::Icon::Information);
    EXPECT_EQ(odbcshim::CallsOf("SQLDisconnect").size(), 1u) << odbcshim::Sequence();
    ExpectCleanExit(__LINE__);
  }
}

TEST_F(ConnectionTest, TheConnectionIsHeldWhileTheSuccessBoxIsOpen) {
  Set(kel::kDbq, "DEMODATA");
  ASSERT_TRUE(kel::odbcdrv::Script(Answer::Success));
  size_t disconnectsWhileOpen = 99;
  uiauto::Session s;
  s.expectMessageBox()
      .call([&](HWND) { disconnectsWhileOpen = odbcshim::CallsOf("SQLDisconnect").size(); })
      .answer(IDOK);
  EXPECT_EQ(Run(s), 1);
  EXPECT_EQ(disconnectsWhileOpen, 0u) << "disconnected before the user read the box";
  ExpectCleanExit(__LINE__);
}

TEST_F(ConnectionTest, SuccessWithInformationShowsItsBoxThenOneBoxPerMessage) {
  Set(kel::kDbq, "DEMODATA");
  ASSERT_TRUE(kel::odbcdrv::Script(Answer::Info, {{"01S02", 1, "[Kel][Test] Option value changed"},
                                                 {"01000", 2, "[Kel][Test] General warning"}}));
  uiauto::Session s;
  for (int i = 0; i < 3; ++i) s.expectMessageBox().answer(IDOK);
  EXPECT_EQ(Run(s), 1);

  const auto shown = DisplayableErrors();
  ASSERT_EQ(shown.size(), 2u) << odbcshim::Sequence();
  ASSERT_EQ(s.seen().size(), 3u);
  ExpectOwnedBox(s.seen()[0], "Test Connection", IDS_CONNECTED_WITH_INFO, uiauto::Icon::Information);
  for (size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE("message " + std::to_string(i));
    ExpectErrorBox(s.seen()[i + 1], shown[i]);
  }
  EXPECT_EQ(odbcshim::CallsOf("SQLDisconnect").size(), 1u) << odbcshim::Sequence();
  ExpectCleanExit(__LINE__);
}

TEST_F(ConnectionTest, AFailureWithThreeRecordsShowsThreeBoxesWithoutOwner) {
  Set(kel::kDbq, "NOSUCHDB");
  ASSERT_TRUE(kel::odbcdrv::Script(Answer::Error, {{"28000", 1, "[Kel][Test] first"},
                                                  {"08001", 2, "[Kel][Test] second"},
                                                  {"HY000", 3, "[Kel][Test] third"}}));
  uiauto::Session s;
  for (int i = 0; i < 3; ++i) s.expectMessageBox().answer(IDOK);
  EXPECT_EQ(Run(s), 0);

  const auto shown = DisplayableErrors();
  ASSERT_EQ(shown.size(), 3u) << odbcshim::Sequence();
  ASSERT_EQ(s.seen().size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE("message " + std::to_string(i));
    ExpectErrorBox(s.seen()[i], shown[i]);
    EXPECT_NE(shown[i].find("[Kel][Test]"), std::string::npos) << shown[i];
  }
  EXPECT_TRUE(odbcshim::CallsOf("SQLDisconnect").empty()) << "disconnected a connection that was never made";
  ExpectCleanExit(__LINE__);
}

// A failure is never silent: without a record of the Driver Manager's, the test says so itself.
TEST_F(ConnectionTest, AFailureWithoutARecordIsStillTold) {
  Set(kel::kDbq, "DEMODATA");
  ASSERT_TRUE(kel::odbcdrv::Script(Answer::Error, {}));
  uiauto::Session s;
  s.expectMessageBox().answer(IDOK);
  EXPECT_EQ(Run(s), 0);
  ASSERT_EQ(s.seen().size(), 1u) << odbcshim::Sequence();
  ExpectOwnedBox(s.seen()[0], "Errors during connection", IDS_ERR_CONNECTION_NO_REASON, uiauto::Icon::Error);
  ExpectCleanExit(__LINE__);
}

TEST_F(ConnectionTest, ALongMessageAndEveryMessageAfterItAreNotShown) {
  Set(kel::kDbq, "DEMODATA");
  const std::vector<kel::odbcdrv::Record> records = {{"HY000", 1, "[Kel][Test] one"},
                                                     {"HY000", 2, "[Kel][Test] " + std::string(600, 'L')},
                                                     {"HY000", 3, "[Kel][Test] three"}};
  // The Driver Manager chooses the order it hands records back in; ask it first, outside the code under test.
  ASSERT_TRUE(kel::odbcdrv::Script(Answer::Error, records));
  const std::vector<std::string> order = DriverManagerOrder();
  ASSERT_EQ(order.size(), 3u);
  std::vector<std::string> before;
  for (const auto& m : order) {
    if (m.size() > 511) break;
    before.push_back(m);
  }
  ASSERT_LT(before.size(), order.size()) << "the long message was not among the records";

  odbcshim::Reset();
  ASSERT_TRUE(kel::odbcdrv::Script(Answer::Error, records));
  uiauto::Session s;
  for (size_t i = 0; i < before.size(); ++i) s.expectMessageBox().answer(IDOK);
  EXPECT_EQ(Run(s), 0);

  ASSERT_EQ(s.seen().size(), before.size()) << "only the messages before the long one are shown";
  for (size_t i = 0; i < before.size(); ++i) ExpectErrorBox(s.seen()[i], before[i]);
  const auto calls = odbcshim::CallsOf("SQLError");
  ASSERT_EQ(calls.size(), before.size() + 1) << "SQLError must not be called again after the cut message: "
                                              << odbcshim::Sequence();
  EXPECT_EQ(calls.back().result, SQL_SUCCESS_WITH_INFO);
  ExpectCleanExit(__LINE__);
}

TEST_F(ConnectionTest, TheEnvironmentFailureBoxIsOwnedByTheDialog) {
  Set(kel::kDbq, "DEMODATA");
  for (SQLRETURN forced : {SQL_ERROR, SQL_SUCCESS_WITH_INFO}) {
    SCOPED_TRACE("SQLAllocEnv answering " + std::to_string(forced));
    odbcshim::Reset();
    odbcshim::state().allocEnvResult = forced;
    uiauto::Session s;
    s.expectMessageBox().answer(IDOK);
    EXPECT_EQ(Run(s), 0);
    ASSERT_EQ(s.seen().size(), 1u);
    ExpectOwnedBox(s.seen()[0], "Errors during connection", IDS_ERR_ENVIRONMENT, uiauto::Icon::Error);
    EXPECT_TRUE(odbcshim::CallsOf("SQLAllocConnect").empty()) << odbcshim::Sequence();
    ExpectCleanExit(__LINE__);
  }
}

TEST_F(ConnectionTest, AConnectionHandleFailureShowsTheEnvironmentsMessagesAndFreesIt) {
  Set(kel::kDbq, "DEMODATA");
  for (SQLRETURN forced : {SQL_ERROR, SQL_SUCCESS_WITH_INFO}) {
    SCOPED_TRACE("SQLAllocConnect answering " + std::to_string(forced));
    odbcshim::Reset();
    odbcshim::state().allocConnectResult = forced;
    uiauto::Session s;
    EXPECT_EQ(Run(s), 0);
    EXPECT_TRUE(s.seen().empty()) << "the environment has no message to show";
    const auto errors = odbcshim::CallsOf("SQLError");
    ASSERT_FALSE(errors.empty()) << odbcshim::Sequence();
    EXPECT_EQ(errors[0].dbc, static_cast<SQLHANDLE>(SQL_NULL_HANDLE)) << "the error display was given a connection";
    EXPECT_EQ(errors[0].cursor, Cursor::Arrow) << "the arrow cursor must be back before the error display";
    EXPECT_TRUE(odbcshim::CallsOf("SQLDriverConnect").empty());
    ExpectCleanExit(__LINE__);
  }
}

TEST_F(ConnectionTest, AStringOver512CharactersIsRefusedAndConnectsToNothing) {
  struct Case {
    size_t dbqLength;
    bool connects;
  };
  for (const Case& c : {Case{512 - kPrefix.size(), true}, Case{513 - kPrefix.size(), false}}) {
    SCOPED_TRACE("string of " + std::to_string(kPrefix.size() + c.dbqLength) + " characters");
    std::memset(&record_, 0, sizeof record_);
    odbcshim::Reset();
    Set(kel::kDbq, std::string(c.dbqLength, 'D'));
    ASSERT_TRUE(kel::odbcdrv::Script(Answer::Success));
    uiauto::Session s;
    s.expectMessageBox().answer(IDOK);
    // The driver cannot complete a string this long into the test's 300-byte buffer and says so: success with
    // information, and its message.
    if (c.connects) s.expectMessageBox().answer(IDOK);
    EXPECT_EQ(Run(s), c.connects ? 1 : 0);
    ASSERT_EQ(s.seen().size(), c.connects ? 2u : 1u);
    if (c.connects) {
      auto connects = odbcshim::CallsOf("SQLDriverConnect");
      ASSERT_EQ(connects.size(), 1u) << odbcshim::Sequence();
      EXPECT_EQ(connects[0].text, kPrefix + std::string(c.dbqLength, 'D'));
      EXPECT_TRUE(kel::odbcdrv::Connected()) << "the test driver was not reached";
      ExpectOwnedBox(s.seen()[0], "Test Connection", IDS_CONNECTED_WITH_INFO, uiauto::Icon::Information);
    } else {
      ExpectOwnedBox(s.seen()[0], "Test Connection", IDS_ERR_CONNECTION_STRING_TOO_LONG, uiauto::Icon::Error);
      EXPECT_FALSE(kel::odbcdrv::Connected()) << "the driver was contacted";
      EXPECT_TRUE(odbcshim::CallsOf("SQLDriverConnect").empty()) << odbcshim::Sequence();
    }
    ExpectCleanExit(__LINE__);
  }
  // Each value is at most 512 characters, but together they exceed the limit.
  std::memset(&record_, 0, sizeof record_);
  odbcshim::Reset();
  Set(kel::kDbq, "DEMODATA");
  Set(kel::kTranslationDll, std::string(500, 'T'));
  uiauto::Session s;
  s.expectMessageBox().answer(IDOK);
  EXPECT_EQ(Run(s), 0);
  EXPECT_TRUE(odbcshim::CallsOf("SQLDriverConnect").empty()) << odbcshim::Sequence();
  ExpectCleanExit(__LINE__);
}

// Run by its own program, whose unixODBC configuration registers no driver.
using ConnectionTestUnregistered = ConnectionTest;

TEST_F(ConnectionTestUnregistered, AnUnregisteredDriverShowsTheDriverManagersOwnMessage) {
  // Wine 10's odbc32 looks the driver up in the prefix's odbcinst.ini first, which it fills from unixODBC's list
  // when a program connects through it: listed there as such a connection leaves it, the request goes on to
  // unixODBC, whose configuration here names no driver. Without the entry the request never gets there. Wine 8's
  // odbc32 hands everything to unixODBC and reads no entry.
  char library[MAX_PATH] = {};
  ASSERT_NE(0u, GetEnvironmentVariableA("KEL_ODBCDRV_LIBRARY", library, sizeof library)) << "no KEL_ODBCDRV_LIBRARY";
  kel::recinst::ScopedDriver listed("Quorvanta ODBC Client Interface", library, library);
  ASSERT_TRUE(listed.ok()) << "the driver could not be listed in the prefix's odbcinst.ini";
  Set(kel::kDbq, "DEMODATA");
  ASSERT_TRUE(kel::odbcdrv::Script(Answer::Success));
  uiauto::Session s;
  s.expectMessageBox().answer(IDOK);
  EXPECT_EQ(Run(s), 0);
  ASSERT_EQ(s.seen().size(), 1u);
  const auto shown = DisplayableErrors();
  ASSERT_EQ(shown.size(), 1u) << odbcshim::Sequence();
  ExpectErrorBox(s.seen()[0], shown[0]);
  EXPECT_NE(shown[0].find("[unixODBC][Driver Manager]"), std::string::npos) << shown[0];
  EXPECT_FALSE(kel::odbcdrv::Connected()) << "an unregistered driver was reached";
  ExpectCleanExit(__LINE__);
}

}  // namespace
