/* ODBC test driver for unixODBC: answers SQLDriverConnect as a script file says and records what it received. */
#include <sql.h>
#include <sqlext.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

/*
 * The script is the file named by $KEL_ODBCDRV_SCRIPT, read at every connect:
 *   result success|info|error
 *   record <SQLSTATE> <native error> <message up to the end of the line>
 *   databases <NAME> ...      (optional) a DBQ not among these names fails with 08001, whatever result says
 * Beside it the driver writes <script>.received (the connection string, byte for byte) and
 * <script>.call (the other arguments of SQLDriverConnect).
 */

#define KEL_MAX_RECORDS 16
/* Bytes, terminator included, so text held in these buffers is cut at 4095 characters, a length
   that still fits the SQLSMALLINT that CopyOutSmall reports. */
#define KEL_MAX_TEXT 4096

/* The state is five characters and a NUL, which is why readers copy exactly six bytes of it. */
typedef struct {
  char state[6];
  SQLINTEGER native;
  char message[KEL_MAX_TEXT];
} DiagRecord;

/* One layout serves environments and connections alike, so an entry point can cast whichever
   handle it gets without looking at its kind first. */
typedef struct {
  SQLSMALLINT type;
  SQLRETURN last;
  /* records[0] to records[count - 1] are valid, oldest first; whatever lies beyond is stale. */
  int count;
  DiagRecord records[KEL_MAX_RECORDS];
  int connected;
  SQLINTEGER odbcVersion; /* environments: the version the Driver Manager asked for */
} Handle;

static Handle* NewHandle(SQLSMALLINT type) {
  /* Zeroed memory gives a handle with no records, not connected, and with SQL_SUCCESS as its last
     result. */
  Handle* h = (Handle*)calloc(1, sizeof(Handle));
  if (h) {
    h->type = type;
    h->odbcVersion = SQL_OV_ODBC3;
  }
  return h;
}

static void ClearDiag(Handle* h) {
  /* Resetting the count is enough, since AddDiag overwrites the old slots. */
  if (h) h->count = 0;
}

static void AddDiag(Handle* h, const char* state, SQLINTEGER native, const char* message) {
  /* Once 16 records are held, further ones are dropped and the earliest stay. */
  if (!h || h->count >= KEL_MAX_RECORDS) return;
  DiagRecord* r = &h->records[h->count++];
  snprintf(r->state, sizeof r->state, "%s", state);
  r->native = native;
  snprintf(r->message, sizeof r->message, "%s", message);
}

/* Copies text into an ODBC output buffer of max bytes; SQL_SUCCESS_WITH_INFO when it was cut. */
static SQLRETURN CopyOut(const char* text, SQLCHAR* out, SQLINTEGER max, SQLINTEGER* length) {
  SQLINTEGER n = (SQLINTEGER)strlen(text);
  /* The full length is reported even when the text is cut, so the caller can tell how large a
     buffer it needs. */
  if (length) *length = n;
  /* Also keeps max - 1 below from going negative and turning into a huge size. Non-empty text
     without a buffer counts as cut. */
  if (!out || max <= 0) return n > 0 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
  /* Strictly less, to leave room for the NUL: "03.00" has 5 characters and fits when max is 6,
     while max 5 yields "03.0" and SQL_SUCCESS_WITH_INFO. */
  if (n < max) {
    memcpy(out, text, (size_t)n + 1);
    return SQL_SUCCESS;
  }
  memcpy(out, text, (size_t)max - 1);
  out[max - 1] = '\0';
  return SQL_SUCCESS_WITH_INFO;
}

static SQLRETURN CopyOutSmall(const char* text, SQLCHAR* out, SQLSMALLINT max, SQLSMALLINT* length) {
  /* CopyOut writes a SQLINTEGER, wider than the caller's SQLSMALLINT, so the length goes through a
     local instead of overrunning the caller's variable. */
  SQLINTEGER len = 0;
  SQLRETURN rc = CopyOut(text, out, max, &len);
  if (length) *length = (SQLSMALLINT)len;
  return rc;
}

/* Replaces any earlier file. A file that can't be opened is skipped silently, so recording does
   not affect the result of the connect. */
static void WriteFile(const char* path, const char* suffix, const char* data, size_t size) {
  char name[KEL_MAX_TEXT];
  snprintf(name, sizeof name, "%s%s", path, suffix);
  FILE* f = fopen(name, "wb");
  if (!f) return;
  fwrite(data, 1, size, f);
  fclose(f);
}

/* The DBQ value of a connection string (letter case of the key ignored), copied into value. */
static void DbqOf(const char* in, size_t n, char* value, size_t max) {
  /* Stays empty when the string has no DBQ key, and Listed matches an empty name to nothing. */
  value[0] = '\0';
  /* Comparing i + 4 with n keeps the key test inside the string and avoids the wraparound of n - 4
     for short input. */
  for (size_t i = 0; i + 4 <= n; ++i) {
    /* The key counts only at the start or right after a semicolon, so "MYDBQ=x" is no match. In
       "DSN=a;DBQ=sales" it matches at i = 6; the value then runs from 10 to 15, five characters.
       The first match wins. */
    if ((i == 0 || in[i - 1] == ';') && strncasecmp(in + i, "DBQ=", 4) == 0) {
      size_t end = i + 4;
      while (end < n && in[end] != ';') ++end;
      /* The precision bounds the read, because the input need not end in a NUL at n. */
      snprintf(value, max, "%.*s", (int)(end - i - 4), in + i + 4);
      return;
    }
  }
}

/* True when name is one of the blank-separated names of list, letter case ignored. */
static int Listed(const char* list, const char* name) {
  size_t length = strlen(name);
  for (const char* p = list; *p;) {
    while (*p == ' ') ++p;
    const char* end = p;
    while (*end && *end != ' ') ++end;
    /* Equal lengths are required so that "SAL" does not match "SALES". The length > 0 test rejects
       an empty name, which would otherwise match the empty piece after trailing blanks. */
    if ((size_t)(end - p) == length && length > 0 && strncasecmp(p, name, length) == 0) return 1;
    p = end;
  }
  return 0;
}

/* Runs the script against the connection handle and its connection string; returns the scripted result. */
static SQLRETURN RunScript(Handle* dbc, const char* in, size_t n) {
  const char* path = getenv("KEL_ODBCDRV_SCRIPT");
  FILE* f = path ? fopen(path, "rb") : NULL;
  if (!f) {
    AddDiag(dbc, "HY000", 1, "[Kel][Test driver] No script: set KEL_ODBCDRV_SCRIPT to a readable file");
    return SQL_ERROR;
  }
  /* A script with no result line, or with an unknown word after "result", therefore fails the
     connect. */
  SQLRETURN result = SQL_ERROR;
  int unknownDatabase = 0;
  char dbq[KEL_MAX_TEXT];
  DbqOf(in, n, dbq, sizeof dbq);
  static char line[KEL_MAX_TEXT + 64];
  while (fgets(line, sizeof line, f)) {
    /* This n is the length of the script line and hides the parameter, the length of the
       connection string, inside the loop. */
    size_t n = strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
    if (strncmp(line, "result ", 7) == 0) {
      const char* r = line + 7;
      /* A later result line replaces an earlier one. */
      result = strcmp(r, "success") == 0 ? SQL_SUCCESS : strcmp(r, "info") == 0 ? SQL_SUCCESS_WITH_INFO : SQL_ERROR;
    } else if (strncmp(line, "record ", 7) == 0) {
      char state[6] = {0};
      long native = 0;
      int used = 0;
      /* %n is not counted in sscanf's return value, so 2 means that both state and number were
         read. For "record 42000 7 Bad query", used becomes 8 (5 + 1 + 1 + 1) and the message
         starts at "Bad query". Lines that don't parse are ignored. */
      if (sscanf(line + 7, "%5s %ld %n", state, &native, &used) >= 2) AddDiag(dbc, state, (SQLINTEGER)native, line + 7 + used);
    } else if (strncmp(line, "databases ", 10) == 0) {
      /* Only noted here and acted on after the loop, so the order of the script's lines doesn't
         matter. A connection string without a DBQ value counts as unknown too. */
      unknownDatabase = !Listed(line + 10, dbq);
    }
  }
  fclose(f);
  if (unknownDatabase) {
    char message[KEL_MAX_TEXT + 64];
    snprintf(message, sizeof message, "[Kel][Test driver] No database named \"%s\"", dbq);
    /* Drops the scripted records, so the caller finds 08001 as the only one. */
    ClearDiag(dbc);
    AddDiag(dbc, "08001", 2, message);
    return SQL_ERROR;
  }
  return result;
}

/* ---------------------------------------------------------------- handles */

/* The exported entry points call these, never each other: inside the Driver Manager's process a call by
 * exported name would reach the Driver Manager's function of that name. */
static SQLRETURN AllocHandle(SQLSMALLINT type, SQLHANDLE* output) {
  if (!output) return SQL_ERROR;
  /* Statements and descriptors are refused, so the handles in use are environments and
     connections. */
  if (type != SQL_HANDLE_ENV && type != SQL_HANDLE_DBC) {
    *output = SQL_NULL_HANDLE;
    return SQL_ERROR;
  }
  Handle* h = NewHandle(type);
  *output = h;
  return h ? SQL_SUCCESS : SQL_ERROR;
}

static SQLRETURN FreeHandle(SQLHANDLE handle) {
  /* A null handle is accepted, as free ignores it. Environments keep no list of their connections,
     so each handle is released on its own. */
  free(handle);
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
  (void)input;
  return AllocHandle(type, output);
}

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
  (void)type;
  return FreeHandle(handle);
}

SQLRETURN SQL_API SQLAllocEnv(SQLHENV* env) { return AllocHandle(SQL_HANDLE_ENV, env); }
SQLRETURN SQL_API SQLAllocConnect(SQLHENV env, SQLHDBC* dbc) {
  (void)env;
  return AllocHandle(SQL_HANDLE_DBC, dbc);
}
SQLRETURN SQL_API SQLFreeEnv(SQLHENV env) { return FreeHandle(env); }
SQLRETURN SQL_API SQLFreeConnect(SQLHDBC dbc) { return FreeHandle(dbc); }

/* The driver speaks whichever version the Driver Manager asks for, so it adds no version warning of its own. */
SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV env, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER length) {
  (void)length;
  Handle* h = (Handle*)env;
  if (!h) return SQL_INVALID_HANDLE;
  /* ODBC passes this integer in the pointer argument itself, not behind it; SQLLEN is as wide as
     the pointer, so the cast goes through it before narrowing. */
  if (attr == SQL_ATTR_ODBC_VERSION) h->odbcVersion = (SQLINTEGER)(SQLLEN)value;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV env, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER max, SQLINTEGER* length) {
  (void)max;
  Handle* h = (Handle*)env;
  if (!h) return SQL_INVALID_HANDLE;
  /* Unlike in SQLSetEnvAttr, value is a real address here, and the version is stored through it. */
  if (attr == SQL_ATTR_ODBC_VERSION && value) *(SQLINTEGER*)value = h->odbcVersion;
  if (length) *length = sizeof(SQLINTEGER);
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC dbc, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER length) {
  (void)dbc, (void)attr, (void)value, (void)length;
  /* Every attribute is accepted and none is kept; SQLGetConnectAttr answers 0 whatever was set. */
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC dbc, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER max,
                                    SQLINTEGER* length) {
  (void)dbc, (void)attr, (void)max;
  if (value) *(SQLUINTEGER*)value = 0;
  if (length) *length = sizeof(SQLUINTEGER);
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetInfo(SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT max, SQLSMALLINT* length) {
  (void)dbc;
  switch (type) {
    case SQL_DRIVER_ODBC_VER: return CopyOutSmall("03.00", (SQLCHAR*)value, max, length);
    case SQL_DRIVER_NAME: return CopyOutSmall("libkel_odbc_testdriver.so", (SQLCHAR*)value, max, length);
    case SQL_DRIVER_VER: return CopyOutSmall("01.00.0000", (SQLCHAR*)value, max, length);
    default:
      /* Other information types succeed with a zero value, written only when max says that four
         bytes fit. */
      if (value && max >= (SQLSMALLINT)sizeof(SQLUINTEGER)) memset(value, 0, sizeof(SQLUINTEGER));
      if (length) *length = 0;
      return SQL_SUCCESS;
  }
}

/* ---------------------------------------------------------------- connecting */

SQLRETURN SQL_API SQLDriverConnect(SQLHDBC dbc, SQLHWND window, SQLCHAR* in, SQLSMALLINT inLength, SQLCHAR* out,
                                   SQLSMALLINT outMax, SQLSMALLINT* outLength, SQLUSMALLINT completion) {
  Handle* h = (Handle*)dbc;
  if (!h) return SQL_INVALID_HANDLE;
  ClearDiag(h);
  /* A null string counts as empty, and SQL_NTS means that the length must be measured. */
  size_t n = in ? (inLength == SQL_NTS ? strlen((const char*)in) : (size_t)inLength) : 0;
  const char* path = getenv("KEL_ODBCDRV_SCRIPT");
  /* Written before the script runs, so a test can read what arrived even when the connect then
     fails. */
  if (path) {
    char call[256];
    int m = snprintf(call, sizeof call, "window=%s completion=%u outmax=%d inlength=%d\n", window ? "set" : "null",
                     (unsigned)completion, (int)outMax, (int)inLength);
    WriteFile(path, ".received", in ? (const char*)in : "", n);
    WriteFile(path, ".call", call, (size_t)m);
  }
  SQLRETURN rc = RunScript(h, in ? (const char*)in : "", n);
  /* On failure the output buffer and its length are left untouched. */
  if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
    h->connected = 1;
    char copy[KEL_MAX_TEXT];
    /* CopyOut measures with strlen, so the input, which may lack a NUL at n, is first copied into
       a terminated string. */
    snprintf(copy, sizeof copy, "%.*s", (int)n, in ? (const char*)in : "");
    /* Testing out separates a cut string from a caller that gave no buffer, which CopyOutSmall
       reports the same way. With 20 bytes of input and outMax 10, out gets 9 characters, outLength
       gets 20, and 01004 follows the scripted records. */
    if (CopyOutSmall(copy, out, outMax, outLength) == SQL_SUCCESS_WITH_INFO && out) {
      AddDiag(h, "01004", 0, "[Kel][Test driver] Completed connection string truncated");
      rc = SQL_SUCCESS_WITH_INFO;
    }
  }
  /* Kept for SQLGetDiagField, which returns it as SQL_DIAG_RETURNCODE. */
  h->last = rc;
  return rc;
}

SQLRETURN SQL_API SQLConnect(SQLHDBC dbc, SQLCHAR* dsn, SQLSMALLINT dsnLength, SQLCHAR* user, SQLSMALLINT userLength,
                             SQLCHAR* auth, SQLSMALLINT authLength) {
  (void)dsn, (void)dsnLength, (void)user, (void)userLength, (void)auth, (void)authLength;
  Handle* h = (Handle*)dbc;
  if (!h) return SQL_INVALID_HANDLE;
  ClearDiag(h);
  /* Neither reads the script nor writes the recording files. */
  AddDiag(h, "IM001", 0, "[Kel][Test driver] Only SQLDriverConnect is supported");
  return SQL_ERROR;
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC dbc) {
  Handle* h = (Handle*)dbc;
  if (!h) return SQL_INVALID_HANDLE;
  ClearDiag(h);
  h->connected = 0;
  return SQL_SUCCESS;
}

/* ---------------------------------------------------------------- diagnostics */

static Handle* DiagOwner(SQLSMALLINT type, SQLHANDLE handle) {
  (void)type;
  /* The type isn't needed, because all handles share one struct. */
  return (Handle*)handle;
}

SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT number, SQLCHAR* state,
                                SQLINTEGER* native, SQLCHAR* message, SQLSMALLINT max, SQLSMALLINT* length) {
  Handle* h = DiagOwner(type, handle);
  if (!h) return SQL_INVALID_HANDLE;
  /* Record numbers start at 1; asking past the last gives SQL_NO_DATA, which ends a caller's loop. */
  if (number < 1) return SQL_ERROR;
  if (number > h->count) return SQL_NO_DATA;
  const DiagRecord* r = &h->records[number - 1];
  if (state) memcpy(state, r->state, 6);
  if (native) *native = r->native;
  /* The record stays in place and can be read again, unlike with SQLError. */
  return CopyOutSmall(r->message, message, max, length);
}

SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT number, SQLSMALLINT field,
                                  SQLPOINTER value, SQLSMALLINT max, SQLSMALLINT* length) {
  Handle* h = DiagOwner(type, handle);
  if (!h) return SQL_INVALID_HANDLE;
  /* Header fields belong to the handle as a whole, so they are answered before the record number
     is checked; number 0 is fine for them. */
  switch (field) {
    case SQL_DIAG_NUMBER:
      if (value) *(SQLINTEGER*)value = h->count;
      return SQL_SUCCESS;
    case SQL_DIAG_RETURNCODE:
      if (value) *(SQLRETURN*)value = h->last;
      return SQL_SUCCESS;
    case SQL_DIAG_CURSOR_ROW_COUNT:
    case SQL_DIAG_ROW_COUNT:
      if (value) *(SQLLEN*)value = 0;
      return SQL_SUCCESS;
    default: break;
  }
  if (number < 1) return SQL_ERROR;
  if (number > h->count) return SQL_NO_DATA;
  const DiagRecord* r = &h->records[number - 1];
  switch (field) {
    case SQL_DIAG_SQLSTATE: return CopyOutSmall(r->state, (SQLCHAR*)value, max, length);
    case SQL_DIAG_NATIVE:
      if (value) *(SQLINTEGER*)value = r->native;
      return SQL_SUCCESS;
    case SQL_DIAG_MESSAGE_TEXT: return CopyOutSmall(r->message, (SQLCHAR*)value, max, length);
    case SQL_DIAG_CLASS_ORIGIN:
    case SQL_DIAG_SUBCLASS_ORIGIN: return CopyOutSmall("ODBC 3.0", (SQLCHAR*)value, max, length);
    case SQL_DIAG_CONNECTION_NAME:
    case SQL_DIAG_SERVER_NAME: return CopyOutSmall("", (SQLCHAR*)value, max, length);
    case SQL_DIAG_ROW_NUMBER:
      if (value) *(SQLLEN*)value = SQL_ROW_NUMBER_UNKNOWN;
      return SQL_SUCCESS;
    case SQL_DIAG_COLUMN_NUMBER:
      if (value) *(SQLINTEGER*)value = SQL_COLUMN_NUMBER_UNKNOWN;
      return SQL_SUCCESS;
    default: return SQL_ERROR;
  }
}

/* ODBC 2.x form: returns the oldest pending record of the most specific handle given and removes it. */
SQLRETURN SQL_API SQLError(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, SQLCHAR* state, SQLINTEGER* native,
                           SQLCHAR* message, SQLSMALLINT max, SQLSMALLINT* length) {
  /* AllocHandle creates no statements, so in practice the connection is tried first, then the
     environment. */
  Handle* h = (Handle*)(stmt ? stmt : dbc ? dbc : env);
  if (!h) return SQL_INVALID_HANDLE;
  if (h->count == 0) return SQL_NO_DATA;
  /* Copied out first, because the shift below overwrites slot 0. */
  DiagRecord r = h->records[0];
  /* With three records, two move down one slot; with one, zero bytes are moved. */
  memmove(&h->records[0], &h->records[1], sizeof(DiagRecord) * (size_t)(h->count - 1));
  --h->count;
  if (state) memcpy(state, r.state, 6);
  if (native) *native = r.native;
  /* The record is already gone at this point, even if the message gets cut. */
  return CopyOutSmall(r.message, message, max, length);
}
