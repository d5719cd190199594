/*
 * Bundles the context's run directory, endpoints, channels, options and library with the given
 * requests into a RunBasis.
 */
#include "app/app_context.h"

#include "run/run_setup.h"

namespace tallowin {

RunBasis WindowRunBasis(const AppContext& context, PageRequests* requests) {
    return {context.runDirectory, context.endpoints, context.channels, &context.options, context.library, requests};
}

}  // namespace tallowin
