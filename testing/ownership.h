// Ownership of OpenSSL objects in test code: the library's mrv::UniquePtr,
// one deleter per OpenSSL type, all in the library's internal header.
#ifndef MORVANE_TESTING_OWNERSHIP_H
#define MORVANE_TESTING_OWNERSHIP_H

#include "internal/ownership.h"

#endif  // MORVANE_TESTING_OWNERSHIP_H
