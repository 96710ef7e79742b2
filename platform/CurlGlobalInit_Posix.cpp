/*
 * Runs curl_global_init once through std::call_once and returns the stored CURLcode to every
 * caller.
 */
#include "CurlGlobalInit.hpp"

#include <curl/curl.h>

#include <mutex>

namespace vrx {

int curlGlobalInitResult()
{
	static std::once_flag once;
	static CURLcode result = CURLE_FAILED_INIT;
	std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_ALL); });
	return result;
}

} // namespace vrx
