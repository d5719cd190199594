// Linked into every benchmark: a benchmark never reaches outside this machine. The request layer and the
// embedded browser refuse any host that is not this machine before looking it up, and the refusal ends the run.
#include <cstdlib>

#include "web/local_only.h"

namespace {
[[maybe_unused]] const bool kLoopbackOnly = setenv(tallowin::kLoopbackOnlyVariable, "1", 1) == 0;
}  // namespace
