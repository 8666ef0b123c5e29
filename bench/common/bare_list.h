// The floor of the dialog benchmarks: a bare modal dialog with one sorted drop-down list, and the names it holds.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace kelbench {

// The id of the bare dialog's one control.
constexpr int kBareComboId = 1001;

// An in-memory template: a modal frame with one sorted drop-down list.
std::vector<WORD> BareTemplate();

// DB00001, DB00002, ... up to the count: the databases the benchmarks seed and list.
std::vector<std::string> NumberedDatabases(int count);

// "50,500,3000" as numbers.
std::vector<int> CountList(const std::string& text);

}  // namespace kelbench
