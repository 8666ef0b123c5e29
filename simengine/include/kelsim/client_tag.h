// The tag pair that the simulated engine core recognises at the start of every client identifier record: the
// setup library's own words, which the engine follows.
#pragma once

#include "engine/logic/client_tag.h"

namespace kelsim {

using kel::kClientTagWord0;
using kel::kClientTagWord1;

}  // namespace kelsim
