// The ODBC installer functions the library uses, bound at run time from odbccp32.dll.
#pragma once

#include <windows.h>

namespace kel {

// Entry point of the named installer function, or null after telling the user why not.
FARPROC GetInstallerFunction(const char* name);

// Whether the installer offers the named function; asks without telling the user anything.
bool InstallerOffers(const char* name);

// The installer's own functions, forwarded unchanged; when unbound they return 0 / FALSE and touch nothing.
int SQLGetPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                               int bufferSize, const char* fileName);
BOOL SQLRemoveDSNFromIni(const char* dsn);
BOOL SQLWriteDSNToIni(const char* dsn, const char* driver);
BOOL SQLWritePrivateProfileString(const char* section, const char* key, const char* value, const char* fileName);

// Optional: posts to the installer's error queue when the installer offers it, silently otherwise.
BOOL SQLPostInstallerError(DWORD errorCode, const char* message);

}  // namespace kel
