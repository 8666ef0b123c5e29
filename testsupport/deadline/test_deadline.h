// The test program's own deadline, below CTest's timeout: long tests ask how much of it is left.
#pragma once

namespace kel::testing {

// Seconds left before the program's deadline (KEL_TEST_DEADLINE_S, counted from the program's start); a very
// large number when the program has none.
double SecondsLeft();

}  // namespace kel::testing
