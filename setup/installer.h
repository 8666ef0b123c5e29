// The ODBC installer functions the library uses, bound at run time from odbccp32.dll.
#pragma once

#include <windows.h>

namespace kel {

// Entry point of the named installer function, or null after telling the user why not.
FARPROC GetInstallerFunction(const char* name);

// How many times a function could not be bound since the process started; a caller compares two counts to learn
// whether its calls all reached the installer.
int InstallerBindingFailures();

// Whether the installer offers the named function; asks without telling the user anything.
bool InstallerOffers(const char* name);

// The profile files the system reads and writes through the installer.
constexpr char kOdbcIni[] = "odbc.ini";
constexpr char kOdbcInstIni[] = "odbcinst.ini";

// The installer's own functions, forwarded unchanged; when unbound they return 0 / FALSE and touch nothing. Their
// names are the binding's own, so that no call can bind to the import library's function by mistake.
int InstallerGetProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                              int bufferSize, const char* fileName);
BOOL InstallerRemoveDsn(const char* dsn);
BOOL InstallerWriteDsn(const char* dsn, const char* driver);
BOOL InstallerWriteProfileString(const char* section, const char* key, const char* value, const char* fileName);

// Optional: whether the installer is in system mode (a system data source's request); user mode when the installer
// does not say.
bool InstallerInSystemMode();

// Optional: posts to the installer's error queue when the installer offers it, silently otherwise.
BOOL InstallerPostError(DWORD errorCode, const char* message);

}  // namespace kel
