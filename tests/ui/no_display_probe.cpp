// Calls InitUIRuntime in a process of its own and prints the result, so that
// a test can run it under any display environment.
#include <cstdio>

#include "uiruntime.h"

int main(int, char **argv) {
    int result = InitUIRuntime(0, argv, 0);
    std::printf("InitUIRuntime %d\n", result);
    return 0;
}
