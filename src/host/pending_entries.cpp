// Entries whose behaviour is not built yet: each does nothing and reports failure.
#include "host/entries.h"

