/*
 * Answers host callbacks with fixed values, and keeps a tally that tap_check raises and
 * tap_summary turns into an exit status.
 */
#include "c_host_shared.h"

HRESULT host_version(HostCallbacks* self, int* version) {
    (void)self;
    if (version != NULL)
        *version = 8;
    return 0;
}

HRESULT host_output_size(HostCallbacks* self, int* width, int* height) {
    (void)self;
    /* Each pointer is tested separately, so a caller may pass null for one dimension and still get
       the other. */
    if (width != NULL)
        *width = SCENE_WIDTH;
    if (height != NULL)
        *height = SCENE_HEIGHT;
    return 0;
}

HRESULT host_request_redraw(HostCallbacks* self) {
    (void)self;
    return 0;
}

static int passed;
static int failed;

void tap_check(int ok, const char* what) {
    if (ok)
        ++passed;
    else
        ++failed;
    printf("%s - %s\n", ok ? "ok" : "not ok", what);
}

int tap_summary(void) {
    printf("%d passed, %d failed\n", passed, failed);
    /* Failures alone decide this: with no checks counted at all, the status is still 0. */
    return failed == 0 ? 0 : 1;
}
