// The connection test of the DSN setup dialog and the ODBC error display it uses.
#include "dialogs/connection_check.h"

#include <sqlext.h>

#include <cstring>
#include <string>

#include "cfg.h"
#include "dialogs/dialog_message.h"
#include "dialogs/logic/connection_string.h"
#include "dialogs/wait_cursor.h"
#include "platform/code_page.h"
#include "setup/messages.h"
#include "setup/setup_record.h"

namespace kel {

namespace {

constexpr SQLSMALLINT kMessageOffered = 511;  // of the 512-byte message buffer
constexpr SQLSMALLINT kCompletedCapacity = 300;

bool Allocated(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// Owners of the test's two Driver Manager handles. A handle is adopted whenever the Driver Manager allocated
// one, also when it answered with information, which the test treats as a failure.
class EnvironmentHandle {
 public:
    EnvironmentHandle() = default;
    ~EnvironmentHandle() {
        if (handle_ != SQL_NULL_HENV) SQLFreeEnv(handle_);
    }
    EnvironmentHandle(const EnvironmentHandle&) = delete;
    EnvironmentHandle& operator=(const EnvironmentHandle&) = delete;
    SQLRETURN allocate() {
        SQLHENV h = SQL_NULL_HENV;
        const SQLRETURN rc = SQLAllocEnv(&h);
        if (Allocated(rc)) handle_ = h;
        return rc;
    }
    SQLHENV get() const { return handle_; }

 private:
    SQLHENV handle_ = SQL_NULL_HENV;
};

class ConnectionHandle {
 public:
    ConnectionHandle() = default;
    ~ConnectionHandle() {
        if (handle_ != SQL_NULL_HDBC) SQLFreeConnect(handle_);
    }
    ConnectionHandle(const ConnectionHandle&) = delete;
    ConnectionHandle& operator=(const ConnectionHandle&) = delete;
    SQLRETURN allocate(SQLHENV env) {
        SQLHDBC h = SQL_NULL_HDBC;
        const SQLRETURN rc = SQLAllocConnect(env, &h);
        if (Allocated(rc)) handle_ = h;
        return rc;
    }
    SQLHDBC get() const { return handle_; }

 private:
    SQLHDBC handle_ = SQL_NULL_HDBC;
};

void ShowBox(HWND owner, UINT textId, UINT captionId, UINT icon) {
    ShowDialogMessage(owner, SetupString(textId), MB_OK | icon, captionId);
}

}  // namespace

bool ShowOdbcErrors(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt) {
    bool any = false;
    try {
        SQLCHAR state[6];
        SQLINTEGER native = 0;
        SQLCHAR message[512];
        SQLSMALLINT length = 0;
        std::memset(message, 0, sizeof message);
        SQLRETURN rc = SQLError(env, dbc, stmt, state, &native, message, kMessageOffered, &length);
        any = rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
        // Information here means the message was cut: it and every message after it stay unshown.
        while (rc == SQL_SUCCESS) {
            ShowDialogMessage(nullptr, reinterpret_cast<const char*>(message), MB_OK | MB_ICONERROR,
                              IDS_CONNECTION_ERRORS_CAPTION);
            std::memset(message, 0, sizeof message);
            rc = SQLError(env, dbc, stmt, state, &native, message, kMessageOffered, &length);
        }
    } catch (...) {
    }
    return any;
}

int TestConnection(HWND dialog) {
    try {
        EnvironmentHandle env;
        ConnectionHandle dbc;
        // Declared after the handle owners, it ends first, so the arrow is back before the handles are freed.
        WaitCursor wait;

        if (env.allocate() != SQL_SUCCESS) {
            ShowBox(dialog, IDS_ERR_ENVIRONMENT, IDS_CONNECTION_ERRORS_CAPTION, MB_ICONERROR);
            return 0;
        }
        if (dbc.allocate(env.get()) != SQL_SUCCESS) {
            WaitCursor::Arrow();
            ShowOdbcErrors(env.get(), SQL_NULL_HDBC, SQL_NULL_HSTMT);
            return 0;
        }

        std::string connection;
        if (!BuildConnectionString(CurrentRecord(), ProcessCodePage(), connection)) {
            ShowBox(dialog, IDS_ERR_CONNECTION_STRING_TOO_LONG, IDS_TEST_CONNECTION_CAPTION, MB_ICONERROR);
            return 0;
        }

        SQLCHAR completed[kCompletedCapacity];
        SQLSMALLINT completedLength = 0;
        const SQLRETURN rc = SQLDriverConnect(dbc.get(), nullptr, reinterpret_cast<SQLCHAR*>(&connection[0]),
                                              static_cast<SQLSMALLINT>(connection.size()), completed,
                                              kCompletedCapacity, &completedLength, SQL_DRIVER_COMPLETE);

        if (rc == SQL_SUCCESS) {
            ShowBox(dialog, IDS_CONNECTED, IDS_TEST_CONNECTION_CAPTION, MB_ICONINFORMATION);
            SQLDisconnect(dbc.get());
            return 1;
        }
        if (rc == SQL_SUCCESS_WITH_INFO) {
            ShowBox(dialog, IDS_CONNECTED_WITH_INFO, IDS_TEST_CONNECTION_CAPTION, MB_ICONINFORMATION);
            ShowOdbcErrors(env.get(), dbc.get(), SQL_NULL_HSTMT);
            SQLDisconnect(dbc.get());
            return 1;
        }
        // A failure the Driver Manager has no record of (Wine 10's for a driver it cannot find) is still told.
        if (!ShowOdbcErrors(env.get(), dbc.get(), SQL_NULL_HSTMT)) {
            ShowBox(dialog, IDS_ERR_CONNECTION_NO_REASON, IDS_CONNECTION_ERRORS_CAPTION, MB_ICONERROR);
        }
        return 0;
    } catch (...) {
        return 0;
    }
}

}  // namespace kel
