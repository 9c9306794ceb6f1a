// A count of the test program's allocations through operator new.
#ifndef SEQWARD2_ALLOCATION_COUNT_H
#define SEQWARD2_ALLOCATION_COUNT_H

/// How many times operator new has allocated so far.
long allocationCount();

#endif
