// kelodbc run: many requests from a file or standard input, one a line, each with its own result line and exit code.
#pragma once

#include <functional>
#include <string>

#include "dsntool/logic/unicode_args.h"

namespace kelodbc {

using RequestRunner = std::function<int(const Invocation& given, const NarrowedInvocation& narrowed)>;

// Checks every request line of path ("-": standard input) and then runs each through run, printing one line for it:
// "line N: exit K: what it said". Blank lines and lines starting with '#' are skipped. Only the verbs that change
// or test a data source are taken. When any line is refused (not a request run takes, a usage error, or what the
// request would be refused for before it is made), none runs: each line is printed as "ok" or "refused: why", and
// the answer is kExitFailed. checkOnly prints that and runs none. kExitOk when every request gave kExitOk,
// kExitFailed otherwise; kExitUsage, with nothing run, when the file cannot be read or is no text.
int RunRequestFile(const std::string& path, bool checkOnly, const RequestRunner& run);

}  // namespace kelodbc
