// The two ends of a kill loop's holder: the program that holds the loop's engine and names until the script is done,
// and the call that tells it so.
#pragma once

#include <string>

namespace kel::killloop {

// One line to the script, at once: it reads each as it comes.
void Say(const std::string& line);

// Says "ready", then waits for Done on the event; 0 when told, 3 when the event cannot be made, 4 when `seconds`
// passed first (`program` names the holder in that message).
int HoldUntilDone(const wchar_t* event, double seconds, const char* program);

// Tells the holder waiting on the event to let go; 0 when told, 3 when no holder waits.
int Done(const wchar_t* event);

}  // namespace kel::killloop
