#pragma once

// The sample guards live in dsp/, with the lowest code that uses them; this name stays only
// for the filter sources that still include it from here.

#include "dsp/SampleGuard.h"
