#pragma once

namespace vrx {

// This system's libcurl initialisation, as core/CurlGlobalInit.hpp describes it: curl_global_init with
// CURL_GLOBAL_ALL, run by the first caller in the process while concurrent first callers wait. Returns its
// CURLcode, the same for the life of the process: a failure is never retried, and libcurl's global clean-up is
// never called because other clients of the process may still be using it. Safe from any thread.
int curlGlobalInitResult();

} // namespace vrx
