/*
 * A function-local static: one config, made at the first call.
 */
#include "common/Timing.h"

TimingConfig& timing()
{
    static TimingConfig config;
    return config;
}
