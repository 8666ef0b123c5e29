// The floors of the dialog benchmarks: a bare modal dialog with one sorted drop-down list, a list filled the fastest
// plain way, and the names they hold.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace kelbench {

// The id of the bare dialog's one control.
constexpr int kBareComboId = 1001;

// An in-memory template: a modal frame with one sorted drop-down list.
std::vector<WORD> BareTemplate();

// Adds the names to a drop-down list with its storage reserved and its drawing held until the last one is in.
void FillListHeld(HWND list, const std::vector<std::string>& names);

// The setup dialogs' library (their templates), beside the setup library named by its path.
std::string ImplementationPath(const std::string& setupPath);

// DB00001, DB00002, ... up to the count: the databases the benchmarks seed and list.
std::vector<std::string> NumberedDatabases(int count);

// "50,500,3000" as numbers.
std::vector<int> CountList(const std::string& text);

}  // namespace kelbench
