/* An installer for the tests: it records that it ran, and the LQUIET it was given, in the file
 * named by AIRCASTER_TEST_MARKER; with AIRCASTER_TEST_HANG set it then waits for ever (in a
 * child too, whose pid it records, so that a stop of its whole process group can be seen). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(void) {
    const char* marker = getenv("AIRCASTER_TEST_MARKER");
    if (marker) {
        FILE* out = fopen(marker, "a");
        if (out) {
            const char* quiet = getenv("LQUIET");
            fprintf(out, "ran LQUIET=%s pid=%d\n", quiet ? quiet : "(unset)", (int)getpid());
            fclose(out);
        }
    }
    if (getenv("AIRCASTER_TEST_HANG")) {
        const pid_t child = fork();
        if (child == 0) {
            for (;;) pause();
        }
        if (marker) {
            FILE* out = fopen(marker, "a");
            if (out) {
                fprintf(out, "child=%d\n", (int)child);
                fclose(out);
            }
        }
        for (;;) pause();
    }
    return 0;
}
