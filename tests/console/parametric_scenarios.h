#pragma once
// The console's parametric surface scenarios as the library's test programs
// reach them: their include path holds tests/ but not the console's folder,
// so "console/parametric_scenarios.h" lands here and goes on to the
// console's own header.

#include "../../console/parametric_scenarios.h"
