#include "driver.h"

int main(int argc, char** argv) {
    // A run's buffers are large: they live in static storage, not on the stack.
    static Run run;
    return static_cast<int>(runProgram(run, argc, argv));
}
