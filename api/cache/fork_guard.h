// Internal to libmorvane_api: the caches' mutexes across fork().
#ifndef MORVANE_CACHE_FORK_GUARD_H
#define MORVANE_CACHE_FORK_GUARD_H

#include <mutex>

namespace mrv {

// Holds `mu` across every later fork() of the process, so a child never
// inherits it locked by a thread it does not have; `in_child` (may be
// null) then runs in the child with `mu` held, before it is released.
// Call once per mutex; at most four mutexes.
void HoldAcrossFork(std::mutex *mu, void (*in_child)());

}  // namespace mrv

#endif  // MORVANE_CACHE_FORK_GUARD_H
