// Threads whose work nobody is waiting on at that moment run below the window's thread and the
// engine's processes: on a busy machine those go first, on an idle one nothing changes.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

namespace ostrivel {

inline constexpr int kBackgroundNice = 10;

// Lowers the calling thread (only it: Linux keeps a nice value per thread).
inline void RunThisThreadInTheBackground() {
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kBackgroundNice);
}

}  // namespace ostrivel
