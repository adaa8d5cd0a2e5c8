// The kit's hooks over their sound forms, for programs that define none of
// their own (tools, benchmarks).
#include "kit.h"

KIT_DEFINE_STD_HOOKS()
