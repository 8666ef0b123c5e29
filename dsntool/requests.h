// Data source requests through SQLConfigDataSourceW (add, configure, remove) and the read-only list and show.
#pragma once

#include "dsntool/logic/command_line.h"
#include "dsntool/logic/unicode_args.h"

namespace kelodbc {

// given: the invocation as typed (UTF-8); narrowed: the same in the ANSI code page, with what does not fit.
int RunRequest(const Invocation& given, const NarrowedInvocation& narrowed);
int PrintList(const NarrowedInvocation& narrowed);
int PrintShow(const Invocation& given, const NarrowedInvocation& narrowed);

}  // namespace kelodbc
