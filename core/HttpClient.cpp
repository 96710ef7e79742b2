/*
 * Runs each web request as a blocking libcurl transfer on the client's own thread pool and posts
 * the finished response back to the client's thread. send registers a cancel flag under an id in
 * the shared state and queues runRequest, which calls perform and then queues deliverResponse.
 * Both steps look the id up again under the mutex, so cancelAll or the destructor can drop a
 * request at any point and its callback never runs. The shared state is held through shared
 * pointers by the client, each task and each queued completion, so it outlives the client whenever
 * work is still in flight.
 */
#include "HttpClient.hpp"

#include <core/CurlGlobalInit.hpp>

#include <curl/curl.h>

#include <QMetaObject>
#include <QThreadPool>

#include <atomic>
#include <limits>

namespace vrx {

namespace {

constexpr int kMaxThreads = 4;
constexpr int kThreadExpiryMs = 30000;
constexpr qint32 kMaxConnectMs = 10000;
constexpr char kUserAgent[] = "VRX-OBS-Ruzerevorov/0.1";

// Null until the module shell installs the platform's initialisation; atomic because any pool
// thread may read it while the shell sets it.
std::atomic<CurlGlobalInit> installedCurlGlobalInit = nullptr;

// With nothing installed this reports CURLE_FAILED_INIT, which perform turns into its
// initialisation failure.
int runCurlGlobalInit()
{
	const CurlGlobalInit init = installedCurlGlobalInit.load();
	return init ? init() : CURLE_FAILED_INIT;
}

// Owned by one transfer; libcurl's callbacks get it as their user data.
struct TransferContext {
	QByteArray body;
	qint64 maxResponseBytes = 0;
	// Points into the request's shared flag, which outlives the transfer because perform holds the
	// shared pointer.
	const std::atomic_bool *cancelled = nullptr;
	// Set by writeBody so that perform can report the size limit instead of libcurl's generic
	// write error.
	bool exceeded = false;
};

struct CurlHandleDeleter {
	void operator()(CURL *handle) const { curl_easy_cleanup(handle); }
};

struct CurlListDeleter {
	void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};

// Enforces the size limit on the decoded bytes as they arrive: libcurl's own maximum-file-size option is not
// enforced for chunked or close-delimited replies. Returning less than given makes libcurl end with a write error.
size_t writeBody(char *data, size_t size, size_t count, void *userData)
{
	auto *context = static_cast<TransferContext *>(userData);
	if (!context || !data) {
		return 0;
	}
	// Rejects a size and count whose product would not fit in 64 bits before multiplying.
	if (count != 0 && quint64(size) > std::numeric_limits<quint64>::max() / count) {
		return 0;
	}
	const quint64 length = quint64(size) * count;
	// Cannot wrap below zero: a chunk is appended only when it fits, so the body never grows past
	// maxResponseBytes, and perform has already refused a limit below 1. Example: limit 10, 8
	// bytes held, 3 arriving: room is 2, so the chunk is refused and exceeded is set.
	const quint64 room = quint64(context->maxResponseBytes) - quint64(context->body.size());
	if (length > room) {
		context->exceeded = true;
		return 0;
	}
	context->body.append(data, qsizetype(length));
	return size_t(length);
}

// The only way a running transfer notices cancellation: libcurl aborts at its next progress call.
int onProgress(void *userData, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
	const auto *context = static_cast<const TransferContext *>(userData);
	// A non-zero return makes libcurl stop with CURLE_ABORTED_BY_CALLBACK. CURLOPT_NOPROGRESS 0 in
	// perform is what makes libcurl call this at all.
	return context && context->cancelled && context->cancelled->load() ? 1 : 0;
}

bool isSupportedUrl(const QUrl &url)
{
	if (!url.isValid()) {
		return false;
	}
	const QString scheme = url.scheme().toLower();
	return (scheme == QLatin1StringView("http") || scheme == QLatin1StringView("https")) &&
	       !url.host(QUrl::FullyDecoded).trimmed().isEmpty();
}

bool isValidMethod(const QByteArray &method)
{
	if (method.isEmpty()) {
		return false;
	}
	// Runs on the trimmed, upper-cased method, so "patch" passes as PATCH, while "M-SEARCH" or a
	// method with an inner blank is refused.
	for (const char byte : method) {
		if (byte < 'A' || byte > 'Z') {
			return false;
		}
	}
	return true;
}

// A NUL byte is refused as well: libcurl takes header lines as C strings, so the line would be cut short.
bool containsLineBreakOrNul(const QByteArray &text)
{
	return text.contains('\r') || text.contains('\n') || text.contains('\0');
}

bool isValidHeader(const QPair<QByteArray, QByteArray> &header)
{
	const QByteArray name = header.first.trimmed();
	// A colon in the name is refused because libcurl would split the line at it and send a
	// different name and value.
	return !name.isEmpty() && !name.contains(':') && !containsLineBreakOrNul(name) &&
	       !containsLineBreakOrNul(header.second);
}

HttpResponse failure(const char *text)
{
	HttpResponse response;
	response.error = QString::fromUtf8(text);
	return response;
}

QString transferErrorText(CURLcode result, const char *errorBuffer)
{
	// Prefers libcurl's detailed text for this transfer over the generic text for the code.
	QString text =
		errorBuffer[0] != '\0' ? QString::fromUtf8(errorBuffer) : QString::fromUtf8(curl_easy_strerror(result));
	if (text.isEmpty()) {
		text = QStringLiteral("HTTP request failed.");
	}
	return text;
}

} // namespace

CurlGlobalInit setCurlGlobalInit(CurlGlobalInit init)
{
	return installedCurlGlobalInit.exchange(init);
}

bool HttpResponse::ok() const
{
	return error.isEmpty() && status >= 200 && status <= 299;
}

HttpClient::HttpClient(QObject *parent)
	: QObject(parent),
	  state_(std::make_shared<SharedState>()),
	  pool_(std::make_unique<QThreadPool>())
{
	pool_->setMaxThreadCount(kMaxThreads);
	pool_->setExpiryTimeout(kThreadExpiryMs);
}

// Sets shuttingDown and clears pending under the lock before waiting. Any completion still queued
// to this object then finds its id gone and drops the response. waitForDone returns once every
// running transfer has stopped at its next progress call.
HttpClient::~HttpClient()
{
	{
		std::lock_guard lock(state_->mutex);
		state_->shuttingDown = true;
		for (const CancelFlag &flag : std::as_const(state_->pending)) {
			flag->store(true);
		}
		state_->pending.clear();
	}
	pool_->waitForDone();
	pool_.reset();
}

quint64 HttpClient::send(HttpRequest request, Callback callback)
{
	auto cancelled = std::make_shared<std::atomic_bool>(false);
	quint64 id = 0;
	TransferSettings settings;
	{
		std::lock_guard lock(state_->mutex);
		if (state_->shuttingDown) {
			return 0;
		}
		// The counter wraps after the largest quint64, and the id after 0 is taken instead, so 0
		// stays the refusal value.
		id = state_->nextRequestId++;
		if (id == 0) {
			id = state_->nextRequestId++;
		}
		state_->pending.insert(id, cancelled);
		// Copied under the lock so a task never sees settings changed halfway through.
		settings = state_->settings;
	}
	// The client pointer serves only as the target of the queued completion; the state is captured
	// by shared pointer so it survives the client.
	pool_->start([state = state_, context = this, id, cancelled, request = std::move(request),
		      callback = std::move(callback), settings = std::move(settings)]() mutable {
		runRequest(state, context, id, cancelled, request, std::move(callback), settings);
	});
	return id;
}

void HttpClient::cancelAll()
{
	std::lock_guard lock(state_->mutex);
	for (const CancelFlag &flag : std::as_const(state_->pending)) {
		flag->store(true);
	}
	state_->pending.clear();
}

void HttpClient::runRequest(const std::shared_ptr<SharedState> &state, HttpClient *context, quint64 id,
			    const CancelFlag &cancelled, const HttpRequest &request, Callback callback,
			    const TransferSettings &settings)
{
	HttpResponse response = perform(request, cancelled, settings);
	{
		std::lock_guard lock(state->mutex);
		// A response for a request dropped during the transfer is discarded here without touching
		// the client object; removing the id again is harmless when cancelAll already did.
		if (state->shuttingDown || cancelled->load() || !state->pending.contains(id)) {
			state->pending.remove(id);
			return;
		}
	}
	const bool posted = QMetaObject::invokeMethod(
		context,
		[state, id, cancelled, callback = std::move(callback), response = std::move(response)] {
			deliverResponse(state, id, cancelled, callback, response);
		},
		Qt::QueuedConnection);
	// When the completion cannot be queued, the id would otherwise stay in pending for the
	// client's whole life.
	if (!posted) {
		std::lock_guard lock(state->mutex);
		state->pending.remove(id);
	}
}

void HttpClient::deliverResponse(const std::shared_ptr<SharedState> &state, quint64 id, const CancelFlag &cancelled,
				 const Callback &callback, const HttpResponse &response)
{
	bool deliver = false;
	{
		std::lock_guard lock(state->mutex);
		// The id is removed whether or not the response is delivered, so each id is delivered at
		// most once. The lock is released before the callback, which lets it call send or
		// cancelAll.
		const bool present = state->pending.remove(id) > 0;
		deliver = present && !state->shuttingDown && !cancelled->load();
	}
	if (deliver && callback) {
		callback(response);
	}
}

HttpResponse HttpClient::perform(const HttpRequest &request, const CancelFlag &cancelled,
				 const TransferSettings &settings)
{
	// A simulated code set by tests takes precedence over libcurl's real start, and this check
	// comes before every other check.
	const int initResult =
		settings.simulatedInitResult != CURLE_OK ? settings.simulatedInitResult : runCurlGlobalInit();
	if (initResult != CURLE_OK) {
		return failure("Could not initialize the signed OBS HTTP runtime.");
	}
	if (!isSupportedUrl(request.url)) {
		return failure("HTTP request URL is invalid or unsupported.");
	}
	if (request.timeoutMs <= 0 || request.maxResponseBytes <= 0) {
		return failure("HTTP timeout or response limit is invalid.");
	}
	const QByteArray method = request.method.trimmed().toUpper();
	if (!isValidMethod(method)) {
		return failure("HTTP method is invalid.");
	}
	// Only GET refuses a body; HEAD, DELETE and others may carry one through CURLOPT_CUSTOMREQUEST
	// below.
	if (method == "GET" && !request.body.isEmpty()) {
		return failure("GET requests cannot include a request body.");
	}
	for (const auto &header : request.headers) {
		if (!isValidHeader(header)) {
			return failure("HTTP header contains invalid characters.");
		}
	}

	std::unique_ptr<CURL, CurlHandleDeleter> handle(curl_easy_init());
	if (!handle) {
		return failure("Could not create an HTTP request.");
	}
	std::unique_ptr<curl_slist, CurlListDeleter> headerList;
	for (const auto &[name, value] : request.headers) {
		const QByteArray line = name.trimmed() + ": " + value;
		// curl_slist_append returns the list head, which after the first line is the same pointer
		// already held. Release comes before reset so that reset cannot free the list it is given.
		// On a failed append the old list stays owned and the deleter frees it.
		curl_slist *extended = curl_slist_append(headerList.get(), line.constData());
		if (!extended) {
			return failure("Could not allocate HTTP request headers.");
		}
		(void)headerList.release();
		headerList.reset(extended);
	}

	TransferContext context;
	context.maxResponseBytes = request.maxResponseBytes;
	context.cancelled = cancelled.get();
	char errorBuffer[CURL_ERROR_SIZE] = {};
	// Kept in a local that outlives curl_easy_perform, as the header list and the request body
	// are.
	const QByteArray encodedUrl = request.url.toEncoded(QUrl::FullyEncoded);

	CURL *curl = handle.get();
	curl_easy_setopt(curl, CURLOPT_URL, encodedUrl.constData());
	curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList.get());
	curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
	// Keeps libcurl from using signals for its timeouts; signals cannot be used safely by
	// transfers that run on several threads at once.
	curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
	// The connect phase gets at most ten seconds of the overall timeout: 20000 ms gives a 10000 ms
	// connect limit, 3000 ms gives 3000 ms.
	curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(std::min(request.timeoutMs, kMaxConnectMs)));
	curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(request.timeoutMs));
	curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
	curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 0L);
	curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
	curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
	curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
	curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
	if (!settings.caFile.isEmpty()) {
		curl_easy_setopt(curl, CURLOPT_CAINFO, settings.caFile.constData());
	}
	// An empty string offers every encoding libcurl supports, and it decodes the body before
	// writeBody. That is why the limit counts decoded bytes.
	curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
	curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeBody);
	curl_easy_setopt(curl, CURLOPT_WRITEDATA, &context);
	curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
	curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &context);
	curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
	curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);

	// POST always sets a body, even an empty one, so libcurl sends a zero Content-Length and reads
	// no other body source. Other methods send a body only when one is given.
	const bool sendsBody = method == "POST" || !request.body.isEmpty();
	if (method == "GET") {
		curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
	} else if (method == "POST") {
		curl_easy_setopt(curl, CURLOPT_POST, 1L);
	} else {
		curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.constData());
	}
	if (sendsBody) {
		curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.constData());
		curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
	}

	// A request cancelled before its transfer starts skips the network entirely.
	const CURLcode result = cancelled->load() ? CURLE_ABORTED_BY_CALLBACK : curl_easy_perform(curl);

	HttpResponse response;
	long status = 0;
	curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
	// The status is 0 when no response arrived and is clamped into the qint32 range.
	response.status = status < 0 ? 0 : qint32(std::min<long>(status, std::numeric_limits<qint32>::max()));
	response.body = std::move(context.body);
	// A cancelled transfer keeps an empty error; deliverResponse drops it anyway. A failed
	// transfer still keeps the status and whatever body bytes arrived.
	if (result != CURLE_OK && !cancelled->load()) {
		response.error = context.exceeded ? QStringLiteral("HTTP response exceeded the configured size limit.")
						  : transferErrorText(result, errorBuffer);
	}
	return response;
}

} // namespace vrx
