#include "CurlGlobalInit.hpp"

#include <curl/curl.h>

#include <windows.h>

namespace vrx {

namespace {

INIT_ONCE initOnce = INIT_ONCE_STATIC_INIT;
CURLcode initResult = CURLE_FAILED_INIT;

BOOL CALLBACK initializeCurl(PINIT_ONCE, PVOID, PVOID *)
{
	initResult = curl_global_init(CURL_GLOBAL_ALL);
	// The result is kept either way: a failed initialisation is reported to every request, not retried.
	return TRUE;
}

} // namespace

int curlGlobalInitResult()
{
	if (!InitOnceExecuteOnce(&initOnce, initializeCurl, nullptr, nullptr)) {
		return CURLE_FAILED_INIT;
	}
	return initResult;
}

} // namespace vrx
