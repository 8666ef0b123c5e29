// The library's door: every request held to one rule before anything is read or changed, and the texts that tell
// a caller why a request or a name was refused.
#pragma once

#include <windows.h>

#include <string>

#include "setup/logic/request_gate.h"

namespace kel {

// The request's attribute list held to the door's rules, in the process's code page and with the string table's
// forbidden characters.
DoorVerdict CheckRequestAtDoor(const char* attributes, bool removal, bool withWindow);

// The name held to the same rule.
DsnNameRule CheckNameAtDoor(const char* name);

// Tells why: a box owned by the window, or the installer's queue without one, in the text the rule has in the
// string table. Always FALSE.
BOOL RefuseAtDoor(HWND window, const DoorVerdict& verdict, const char* name);
BOOL RefuseName(HWND window, DsnNameRule rule, const char* name);

// A data source this driver does not own (`driver` is the one it is listed with), or whose owner cannot be told
// (`driver` empty). Always FALSE.
BOOL RefuseNotOurs(HWND window, const std::string& name, const std::string& driver);

}  // namespace kel
