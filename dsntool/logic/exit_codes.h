// The tool's exit codes: one for each outcome a script must tell apart.
#pragma once

namespace kelodbc {

enum ExitCode : int {
    kExitOk = 0,
    kExitFailed = 1,     // the installer or the setup library refused; the reasons are printed
    kExitUsage = 2,      // the command line is wrong, or names a file that is not there
    kExitNotFound = 3,   // no such data source (remove, configure, show) or driver (unregister)
    kExitExists = 4,     // add of a data source that exists, without --force
    kExitCancelled = 5,  // the dialog was cancelled
};

}  // namespace kelodbc
