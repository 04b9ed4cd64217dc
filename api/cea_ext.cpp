#include "morvane_api.h"
