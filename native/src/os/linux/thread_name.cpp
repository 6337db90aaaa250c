#include "os/thread_name.h"

#include <pthread.h>

namespace vorn::os {

void set_current_thread_name(const char* name) { pthread_setname_np(pthread_self(), name); }

}  // namespace vorn::os
