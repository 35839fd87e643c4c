// The number of CPUs this process may run on (its affinity mask, which a
// container or taskset narrows), at least 1. kvlhost sizes its helper
// threads with it rather than with the machine's total.
#pragma once

unsigned HostUsableCpus();
