/* The least a setup library can be: ConfigDSN that stores the given keys through the installer, nothing else. */
#include <windows.h>

#include <odbcinst.h>
#include <string.h>

/* Copies the value of KEY from the attribute list into `out`; empty when absent. */
static void FindAttribute(LPCSTR attributes, const char* key, char* out, size_t capacity) {
    const size_t keyLength = strlen(key);
    out[0] = '\0';
    for (LPCSTR a = attributes; a != NULL && *a != '\0'; a += strlen(a) + 1) {
        if (_strnicmp(a, key, keyLength) == 0 && a[keyLength] == '=') {
            lstrcpynA(out, a + keyLength + 1, (int)capacity);
            return;
        }
    }
}

BOOL WINAPI ConfigDSN(HWND parent, WORD request, LPCSTR driver, LPCSTR attributes) {
    char dsn[33]; /* a data source name has at most 32 characters */
    (void)parent;
    FindAttribute(attributes, "DSN", dsn, sizeof dsn);
    if (dsn[0] == '\0') return FALSE;
    if (request == ODBC_REMOVE_DSN) return SQLRemoveDSNFromIni(dsn);
    if (request == ODBC_ADD_DSN && !SQLWriteDSNToIni(dsn, driver)) return FALSE;
    for (LPCSTR a = attributes; a != NULL && *a != '\0'; a += strlen(a) + 1) {
        char key[64];
        const char* equals = strchr(a, '=');
        if (equals == NULL || (size_t)(equals - a) >= sizeof key) continue;
        lstrcpynA(key, a, (int)(equals - a) + 1);
        if (lstrcmpiA(key, "DSN") == 0) continue;
        if (!SQLWritePrivateProfileString(dsn, key, equals + 1, "odbc.ini")) return FALSE;
    }
    return TRUE;
}
