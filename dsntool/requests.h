// Data source requests through SQLConfigDataSourceW (add, configure, set, remove, rename, unset) and the read-only
// list and show.
#pragma once

#include "dsntool/logic/command_line.h"
#include "dsntool/logic/unicode_args.h"

namespace kelodbc {

// given: the invocation as typed (UTF-8); narrowed: the same in the ANSI code page, for the keys it warns about.
int RunRequest(const Invocation& given, const NarrowedInvocation& narrowed);
int RunRename(const Invocation& given);
int RunUnset(const Invocation& given);
int PrintList(const Invocation& given);
int PrintShow(const Invocation& given);

}  // namespace kelodbc
