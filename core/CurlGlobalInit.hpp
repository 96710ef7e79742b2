#pragma once

namespace vrx {

// libcurl's process-wide initialisation (curl_global_init with CURL_GLOBAL_ALL) as the platform runs it: once per
// process, with concurrent first callers waiting, returning its CURLcode, the same for the life of the process.
// Safe from any thread.
using CurlGlobalInit = int (*)();

// The initialisation every request of every HttpClient runs first. The module shell hands in the platform's at
// load, before any client exists; without one every request fails as a failed initialisation does. Returns the one
// set before. Safe from any thread.
CurlGlobalInit setCurlGlobalInit(CurlGlobalInit init);

} // namespace vrx
