/*
 * Keeps registered mutexes usable after fork(): the prepare handler locks them in registration
 * order, then parent and child each unlock their own copy in reverse.
 */
#include "cache/fork_guard.h"

#include <pthread.h>

namespace mrv {
namespace {

struct Held {
  std::mutex *mu;
  void (*in_child)();
};

constexpr int kMaxHeld = 4;
Held held[kMaxHeld];
int held_count = 0;
// Guards the registrations; taken first across fork() as well.
std::mutex registering;

void Prepare() {
  registering.lock();
  for (int i = 0; i < held_count; ++i) held[i].mu->lock();
}

void InParent() {
  for (int i = held_count - 1; i >= 0; --i) held[i].mu->unlock();
  registering.unlock();
}

void InChild() {
  for (int i = held_count - 1; i >= 0; --i) {
    if (held[i].in_child != nullptr) held[i].in_child();
    held[i].mu->unlock();
  }
  registering.unlock();
}

}  // namespace

void HoldAcrossFork(std::mutex *mu, void (*in_child)()) {
  std::lock_guard<std::mutex> lock(registering);
  if (held_count >= kMaxHeld) return;
  // Only the first mutex installs the handlers; a second set would lock each mutex twice and
  // deadlock. On failure the count stays 0, so the next call tries again.
  if (held_count == 0 && pthread_atfork(Prepare, InParent, InChild) != 0) {
    return;
  }
  held[held_count++] = Held{mu, in_child};
}

}  // namespace mrv
