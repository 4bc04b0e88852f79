#pragma once

// The C library's process-descriptor calls (pidfd_open, pidfd_send_signal). Its 2.36 header
// declares them without C linkage, so C++ code could not link them; the wrapping is harmless
// where the header gives the linkage itself.
extern "C" {
#include <sys/pidfd.h>
}
