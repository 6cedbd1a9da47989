#pragma once

/** Marks a function that holds one loop over arrays it takes as restricted (`__restrict`) parameters:
    they tell the compiler that the arrays do not overlap, so that it runs the loop in vector
    registers. Inlined into a caller, the loop would lose what its parameters promise, so such a
    function is never inlined. */
#if defined (_MSC_VER)
 #define TESSERAN_VECTOR_LOOP __declspec (noinline)
#else
 #define TESSERAN_VECTOR_LOOP __attribute__ ((noinline))
#endif
