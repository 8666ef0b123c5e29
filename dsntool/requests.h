// Data source requests through SQLConfigDataSourceW (add, configure, set, remove, rename, unset) and the read-only
// list and show.
#pragma once

#include "dsntool/logic/command_line.h"
#include "dsntool/logic/unicode_args.h"

namespace kelodbc {

// Why the request is refused before the setup library is asked, whatever data sources exist, or empty: the request
// checker's rules and the key rules for add, configure and set, the new name of rename, the keys of unset. Each
// request refuses by it first; run checks every line of a file by it before the first runs.
std::string RefusalBeforeAsking(const Invocation& given);

// given: the invocation as typed (UTF-8).
int RunRequest(const Invocation& given);
int RunRename(const Invocation& given);
// Finishes a rename that a killed kelodbc left in force, from its journal: forward once its first add was made,
// else nothing was changed; a journal the lists no longer fit is dropped. Says on standard error what it did. False
// when one stays in force (why is printed).
bool FinishInterruptedRename();
int RunUnset(const Invocation& given);
int PrintList(const Invocation& given);
int PrintShow(const Invocation& given);

}  // namespace kelodbc
