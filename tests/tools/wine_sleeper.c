/* A Windows console program for the tests that run real Wine (built with mingw-w64): it sleeps
   for the seconds its first argument gives (60 without one) and ends with exit code 0. */
#include <stdlib.h>
#include <windows.h>

int main(int argc, char** argv) {
    long seconds = argc > 1 ? atol(argv[1]) : 60;
    Sleep((DWORD)(seconds > 0 ? seconds : 0) * 1000);
    return 0;
}
