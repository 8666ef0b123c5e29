// The real chain the connection test runs on: Wine's odbc32, unixODBC, and the scripted test driver.
#include <gtest/gtest.h>

#include <windows.h>
#include <sql.h>
#include <sqlext.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "test_driver.h"

namespace {

using kel::odbcdrv::Answer;

struct Diag {
  SQLRETURN rc;
  std::string state;
  std::string message;
};

class DriverChain : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(kel::odbcdrv::ScriptPath().empty()) << "KEL_ODBCDRV_SCRIPT is not set";
    ASSERT_EQ(SQLAllocEnv(&env_), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocConnect(env_, &dbc_), SQL_SUCCESS);
  }
  void TearDown() override {
    if (connected_) SQLDisconnect(dbc_);
    if (dbc_) SQLFreeConnect(dbc_);
    if (env_) SQLFreeEnv(env_);
    kel::odbcdrv::RemoveScript();
  }

  SQLRETURN Connect(const std::string& s) {
    SQLCHAR out[300];
    SQLSMALLINT outLength = 0;
    std::string in = s;
    SQLRETURN rc = SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(&in[0]), static_cast<SQLSMALLINT>(in.size()),
                                    out, sizeof out, &outLength, SQL_DRIVER_COMPLETE);
    connected_ = rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
    return rc;
  }

  // Every SQLError answer until the first that is not SQL_SUCCESS, that one included.
  std::vector<Diag> Errors(SQLSMALLINT offered = 511) {
    std::vector<Diag> out;
    for (int i = 0; i < 20; ++i) {
      SQLCHAR state[6] = {};
      SQLINTEGER native = 0;
      SQLCHAR msg[2048] = {};
      SQLSMALLINT len = 0;
      SQLRETURN rc = SQLError(env_, dbc_, SQL_NULL_HSTMT, state, &native, msg, offered, &len);
      out.push_back({rc, reinterpret_cast<char*>(state), reinterpret_cast<char*>(msg)});
      if (rc != SQL_SUCCESS) break;
    }
    return out;
  }

  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  bool connected_ = false;
};

const char kString[] = "DRIVER={Quorvanta ODBC Client Interface};DBQ=DEMODATA;KxTranslate=Auto";

TEST_F(DriverChain, SuccessReachesTheDriverWithTheAttributes) {
  ASSERT_TRUE(kel::odbcdrv::Script(Answer::Success));
  EXPECT_EQ(Connect(kString), SQL_SUCCESS);
  // Wine 8's Driver Manager passes the string on unchanged; Wine 10's takes the braces off the driver's name and
  // keeps the original length, so what follows the shortened string is not the driver's to read.
  const std::map<std::string, std::string> expected = {
      {"DRIVER", "Quorvanta ODBC Client Interface"}, {"DBQ", "DEMODATA"}, {"KxTranslate", "Auto"}};
  EXPECT_EQ(kel::odbcdrv::ReceivedAttributes(), expected) << kel::odbcdrv::ReceivedConnectionString();
  EXPECT_NE(kel::odbcdrv::ReceivedCall().find("completion=1 "), std::string::npos) << kel::odbcdrv::ReceivedCall();
  auto errors = Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rc, SQL_NO_DATA);
}

TEST_F(DriverChain, RecordsComeBackInOrderThroughSqlError) {
  struct Case {
    Answer answer;
    SQLRETURN expected;
    int records;
  };
  for (const Case& c : {Case{Answer::Info, SQL_SUCCESS_WITH_INFO, 2}, Case{Answer::Error, SQL_ERROR, 3}}) {
    SCOPED_TRACE("records " + std::to_string(c.records));
    std::vector<kel::odbcdrv::Record> records;
    for (int i = 1; i <= c.records; ++i) records.push_back({"01S0" + std::to_string(i), i, "[Kel][Test] message " + std::to_string(i)});
    ASSERT_TRUE(kel::odbcdrv::Script(c.answer, records));
    EXPECT_EQ(Connect(kString), c.expected);
    auto errors = Errors();
    ASSERT_EQ(errors.size(), static_cast<size_t>(c.records + 1));
    EXPECT_EQ(errors.back().rc, SQL_NO_DATA);
    // The Driver Manager chooses the order; each record comes back once, with its state and its text unchanged.
    std::multiset<std::string> expected, seen;
    for (const auto& r : records) expected.insert(r.state + " " + r.message);
    for (size_t i = 0; i + 1 < errors.size(); ++i) {
      EXPECT_EQ(errors[i].rc, SQL_SUCCESS);
      seen.insert(errors[i].state + " " + errors[i].message);
    }
    EXPECT_EQ(seen, expected);
    if (connected_) SQLDisconnect(dbc_);
    connected_ = false;
  }
}

TEST_F(DriverChain, AMessageLongerThan511BytesIsCutWithInformation) {
  ASSERT_TRUE(kel::odbcdrv::Script(Answer::Error, {{"HY000", 7, std::string(600, 'L')}, {"HY000", 8, "after"}}));
  EXPECT_EQ(Connect(kString), SQL_ERROR);
  auto errors = Errors();
  ASSERT_GE(errors.size(), 1u);
  EXPECT_EQ(errors[0].rc, SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(errors[0].message.size(), 510u);
}

TEST_F(DriverChain, AnUnregisteredDriverIsTheDriverManagersOwnError) {
  ASSERT_TRUE(kel::odbcdrv::Script(Answer::Success));
  EXPECT_EQ(Connect("DRIVER={Kel Unregistered Driver};DBQ=DEMODATA"), SQL_ERROR);
  EXPECT_FALSE(kel::odbcdrv::Connected());
  // unixODBC behind Wine 8 says which driver it could not load; Wine 10's own Driver Manager gives no record at all.
  // Either way no record is the test driver's.
  auto errors = Errors();
  ASSERT_GE(errors.size(), 1u);
  if (errors[0].rc == SQL_SUCCESS) {
    EXPECT_NE(errors[0].message.find("Kel Unregistered Driver"), std::string::npos) << errors[0].message;
  }
  for (const Diag& d : errors) EXPECT_EQ(d.message.find("[Kel][Test]"), std::string::npos) << d.message;
}

}  // namespace
