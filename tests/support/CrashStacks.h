#pragma once

// A test program that crashes or aborts (a hang guard's abort among them) prints the stack of the
// thread it happened on and then every thread's, as gdb shows them, before it ends as it would
// have: a crash seen once in many runs on a loaded machine then says where it was and what the
// other threads were doing. A handler installed before (a sanitizer's) still has the last word.
void printThreadStacksOnCrash();
