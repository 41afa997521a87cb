/*
 * What the C hosts do alike: the host callbacks they answer the same way
 * (version 8, the shared scene's size, a redraw taken) and, for the hosts
 * that list their checks, the "ok - ..." lines and their tally.
 */
#ifndef VELMORAN_C_HOST_SHARED_H
#define VELMORAN_C_HOST_SHARED_H

#include "c_interface.h"

HRESULT host_version(HostCallbacks* self, int* version);
HRESULT host_output_size(HostCallbacks* self, int* width, int* height);
HRESULT host_request_redraw(HostCallbacks* self);

/* Prints "ok - WHAT" or "not ok - WHAT" and counts it. */
void tap_check(int ok, const char* what);
/* Prints "N passed, M failed"; the exit status, 0 when none failed. */
int tap_summary(void);

#endif
