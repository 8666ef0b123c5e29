// kelodbc run: many requests from a file or standard input, one a line, each with its own result line and exit code.
#pragma once

#include <functional>
#include <string>

#include "dsntool/logic/unicode_args.h"

namespace kelodbc {

using RequestRunner = std::function<int(const Invocation& given, const NarrowedInvocation& narrowed)>;

// Runs each request line of path ("-": standard input) through run, and prints one line for it:
// "line N: exit K: what it said". Blank lines and lines starting with '#' are skipped. Only the verbs that change
// or test a data source are taken. kExitOk when every request gave kExitOk, kExitFailed otherwise, kExitUsage when
// the file cannot be read.
int RunRequestFile(const std::string& path, const RequestRunner& run);

}  // namespace kelodbc
