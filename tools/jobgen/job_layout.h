// The job file format's numbers, as jobgen uses them.
#pragma once

#include "engine/core/job_format.h"

namespace jobgen {
using namespace job_format;
}  // namespace jobgen
