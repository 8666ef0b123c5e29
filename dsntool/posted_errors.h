// What the setup library posts to the installer's error queue, recorded in this process as it is posted,
// so that the reason of a failure can be printed even where the installer's queue does not keep it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelodbc {

struct PostedError {
    std::uint32_t code;
    std::string message;  // in the ANSI code page
};

// Routes this process's lookups of the installer's SQLPostInstallerError(W) through a recorder that passes every
// call on to the installer unchanged. Call before the first request; false when the installer could not be patched.
bool RecordPostedErrors();

// Forgets what was recorded (before each request).
void ClearPostedErrors();

// What was posted since the last clear, in order.
std::vector<PostedError> TakePostedErrors();

// The installer's own queue after a request (SQLInstallerError), every record however long.
std::vector<PostedError> InstallerQueue();

// Prints the reasons of a failed request: what the setup library posted (taken from TakePostedErrors), then the
// installer's own queue without what was already printed. Returns how many reasons it printed.
int PrintFailureReasons(const std::vector<PostedError>& posted);

}  // namespace kelodbc
