// Data source requests through SQLConfigDataSource (add, configure, remove) and the read-only list and show.
#pragma once

#include "dsntool/logic/command_line.h"

namespace kelodbc {

int RunRequest(const Invocation& invocation);
int PrintList(const Invocation& invocation);
int PrintShow(const Invocation& invocation);

}  // namespace kelodbc
