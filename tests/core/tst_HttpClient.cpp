/*
 * Tests HttpClient end to end against a local FakeWebServer, which routes by method and path,
 * records each request and can delay, stall, cut, gzip or frame its replies. Most tests build a
 * request with requestTo, run it through exchange, which spins the event loop until the callback
 * runs, then compare the HttpResponse with what the server received. CallbackProbe records how
 * often callbacks ran, on which thread, and whether the client still holds a copy of one.
 * HttpClientTestAccess reaches into a client to fake its libcurl start result, preset its request
 * counter, set a CA file or wait for idle workers. initTestCase installs the platform's libcurl
 * start once, and init gives each test a fresh listening server, which cleanup destroys.
 */
#include <core/CurlGlobalInit.hpp>
#include <core/HttpClient.hpp>
#include <platform/CurlGlobalInit.hpp>
#include <tests/fixtures/FakeWebServer.hpp>
#include <tests/fixtures/HttpClientTestAccess.hpp>
#include <tests/fixtures/TestCertificates.hpp>

#include <curl/curl.h>

#include <QTcpServer>
#include <QtTest>

#include <array>
#include <atomic>
#include <memory>
#include <optional>

// Lets the optional counter be a data-table column.
Q_DECLARE_METATYPE(std::optional<quint64>)

using vrx::HttpClient;
using vrx::HttpRequest;
using vrx::HttpResponse;
using vrx::testing::FakeReply;
using vrx::testing::FakeWebServer;
using vrx::testing::HttpClientTestAccess;

namespace {

// Upper bound for any wait on a completion; a missed completion shows up as the "test:" error from
// exchange.
constexpr int kCompletionWaitMs = 15000;

// Only url and method are set; timeout and response limit keep the request's defaults.
HttpRequest requestTo(const QUrl &url, const QByteArray &method = "GET")
{
	HttpRequest request;
	request.url = url;
	request.method = method;
	return request;
}

// Recognisable bytes, so that a prefix check catches shifted or repeated data.
QByteArray patternBytes(qint64 size)
{
	QByteArray bytes(size, Qt::Uninitialized);
	for (qint64 i = 0; i < size; ++i) {
		// The term 7i mod 26 repeats every 26 bytes, and i / 26 shifts each block of 26. For
		// example, i = 0 gives 'a', i = 1 gives 'h', and i = 26 gives (182 + 1) % 26 = 1, which is
		// 'b'. A shifted or repeated slice therefore fails a prefix check.
		bytes[i] = char('a' + (i * 7 + i / 26) % 26);
	}
	return bytes;
}

// Callbacks of one test: how often they ran, on which thread, and a token whose use count shows how many
// callbacks the client still holds.
struct CallbackProbe {
	std::atomic<int> calls = 0;
	std::atomic<QThread *> thread = nullptr;
	std::optional<HttpResponse> last;
	std::shared_ptr<int> token = std::make_shared<int>(0);

	HttpClient::Callback callback()
	{
		// Each callback captures its own copy of token, so every callback the client still holds
		// raises the use count by one.
		return [this, token = token](HttpResponse response) {
			thread = QThread::currentThread();
			last = std::move(response);
			++calls;
		};
	}
	// A count of one means only the probe's own copy is left.
	bool clientHoldsNoCallback() const { return token.use_count() == 1; }
};

// What a module hands in as libcurl's start, counting its calls.
std::atomic_int libcurlStarts = 0;

// Counts the call and then runs the platform's real start.
int countedPlatformStart()
{
	++libcurlStarts;
	return vrx::curlGlobalInitResult();
}

// Counts the call and fails without starting libcurl.
int failingStart()
{
	++libcurlStarts;
	return CURLE_FAILED_INIT;
}

// Stops its event loop on every way out of a test, a failed check included.
class OwnerThread : public QThread {
public:
	// Joins the thread before it is destroyed, because destroying a QThread that is still running
	// is fatal in Qt.
	~OwnerThread() override
	{
		quit();
		wait();
	}
};

} // namespace

class HttpClientTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void initTestCase();
	void init();
	void cleanup();

	void runsTheHandedInLibcurlStartFirst_data();
	void runsTheHandedInLibcurlStartFirst();
	void sendsMethodHeadersAndBodyAsGiven_data();
	void sendsMethodHeadersAndBodyAsGiven();
	void completesOtherStatusesWithoutErrorAndFollowsNoRedirect_data();
	void completesOtherStatusesWithoutErrorAndFollowsNoRedirect();
	void refusesInvalidRequestsBeforeConnecting_data();
	void refusesInvalidRequestsBeforeConnecting();
	void enforcesTheResponseSizeLimitOnDecodedBytes_data();
	void enforcesTheResponseSizeLimitOnDecodedBytes();
	void timesOutWithATransferError_data();
	void timesOutWithATransferError();
	void reportsBrokenTransfersWithWhatArrived_data();
	void reportsBrokenTransfersWithWhatArrived();
	void cancelledRequestsNeverCallBack_data();
	void cancelledRequestsNeverCallBack();
	void completionsAlreadyQueuedAreDropped_data();
	void completionsAlreadyQueuedAreDropped();
	void deliversOnTheOwnersThreadAfterSendReturns_data();
	void deliversOnTheOwnersThreadAfterSendReturns();
	void acceptsASendFromInsideACallback();
	void numbersRequestsFromOneAndSkipsZero_data();
	void numbersRequestsFromOneAndSkipsZero();
	void verifiesTlsAgainstTheTrustedAuthority_data();
	void verifiesTlsAgainstTheTrustedAuthority();

private:
	HttpResponse exchange(HttpClient &client, const HttpRequest &request);

	// Replaced for every test, so routes and recorded requests never carry over.
	std::unique_ptr<FakeWebServer> server_;
};

// As the module does at load.
void HttpClientTest::initTestCase()
{
	// The client runs this start before it sends; runsTheHandedInLibcurlStartFirst swaps it and
	// then puts it back.
	vrx::setCurlGlobalInit(&vrx::curlGlobalInitResult);
}

void HttpClientTest::init()
{
	server_ = std::make_unique<FakeWebServer>();
	// Listens on a free port; on failure the server's error text is shown.
	QVERIFY2(server_->listen(), qPrintable(server_->errorString()));
}

void HttpClientTest::cleanup()
{
	server_.reset();
}

// Sends one request and returns a copy of its response. If no callback runs within the wait, it
// returns status -1 and an error starting with "test:", a prefix that
// reportsBrokenTransfersWithWhatArrived checks the client never gives.
HttpResponse HttpClientTest::exchange(HttpClient &client, const HttpRequest &request)
{
	CallbackProbe probe;
	client.send(request, probe.callback());
	if (!QTest::qWaitFor([&probe] { return probe.calls.load() > 0; }, kCompletionWaitMs)) {
		HttpResponse none;
		none.status = -1;
		none.error = QStringLiteral("test: no completion arrived");
		return none;
	}
	return *probe.last;
}

void HttpClientTest::runsTheHandedInLibcurlStartFirst_data()
{
	QTest::addColumn<int>("startIndex"); // into the starts below
	QTest::addColumn<QString>("error");
	// A missing start and a failing start produce the same error.
	const QString startFailed = QStringLiteral("Could not initialize the signed OBS HTTP runtime.");
	QTest::newRow("none handed in") << 0 << startFailed;
	QTest::newRow("a start that fails") << 1 << startFailed;
	QTest::newRow("the platform's") << 2 << QString();
}

// A module that has not handed in libcurl's start sends nothing; one that has gets it run before its request.
void HttpClientTest::runsTheHandedInLibcurlStartFirst()
{
	QFETCH(int, startIndex);
	QFETCH(QString, error);
	// Index 0 is null, meaning no start was handed in.
	const std::array<vrx::CurlGlobalInit, 3> starts{nullptr, &failingStart, &countedPlatformStart};
	const vrx::CurlGlobalInit start = starts.at(startIndex);
	// setCurlGlobalInit returns the start it replaced; the scope guard reinstalls it even when a
	// check fails.
	const vrx::CurlGlobalInit before = vrx::setCurlGlobalInit(start);
	const auto restore = qScopeGuard([before] { vrx::setCurlGlobalInit(before); });
	libcurlStarts = 0;
	server_->route("GET", QStringLiteral("/target"), FakeReply::text(200, "reached"));

	HttpClient client;
	const HttpResponse response = exchange(client, requestTo(server_->url(QStringLiteral("/target"))));
	QCOMPARE(response.error, error);
	QCOMPARE(response.body, error.isEmpty() ? QByteArray("reached") : QByteArray());
	// A failed or missing start means no connection is made.
	QCOMPARE(server_->requestCount(), error.isEmpty() ? 1 : 0);
	// A handed-in start runs once for this one request; a null start leaves the counter at zero.
	QCOMPARE(libcurlStarts.load(), start ? 1 : 0);
}

void HttpClientTest::sendsMethodHeadersAndBodyAsGiven_data()
{
	QTest::addColumn<QByteArray>("method");
	QTest::addColumn<QByteArray>("body");
	QTest::addColumn<QByteArray>("sentMethod");
	QTest::addColumn<bool>("sendsLength");

	// The method is trimmed and upper-cased before sending. POST, PUT and PATCH send a
	// Content-Length even for an empty body, while GET and DELETE without a body send none.
	QTest::newRow("get") << QByteArray("GET") << QByteArray() << QByteArray("GET") << false;
	QTest::newRow("padded lower-case post")
		<< QByteArray("  post ") << QByteArray("a=1&b=%2B") << QByteArray("POST") << true;
	QTest::newRow("empty post still sends a length")
		<< QByteArray("POST") << QByteArray() << QByteArray("POST") << true;
	QTest::newRow("patch with body") << QByteArray("Patch") << QByteArray(R"({"title":"x"})") << QByteArray("PATCH")
					 << true;
	QTest::newRow("put with binary body")
		<< QByteArray("PUT") << QByteArray("a\0b\r\nc", 6) << QByteArray("PUT") << true;
	// 1.5 MiB of pattern bytes, enough to need many writes.
	QTest::newRow("large post body") << QByteArray("POST") << patternBytes(1536 * 1024) << QByteArray("POST")
					 << true;
	QTest::newRow("delete without body sends no length")
		<< QByteArray("delete") << QByteArray() << QByteArray("DELETE") << false;
}

void HttpClientTest::sendsMethodHeadersAndBodyAsGiven()
{
	QFETCH(QByteArray, method);
	QFETCH(QByteArray, body);
	QFETCH(QByteArray, sentMethod);
	QFETCH(bool, sendsLength);

	const QByteArray replyBody = "reply to " + sentMethod;
	// The route uses the normalised method, so a request sent with the raw method would find no
	// route.
	server_->route(sentMethod, QStringLiteral("/echo"), FakeReply::text(200, replyBody));
	HttpClient client;
	// The percent-encoded query must reach the server exactly as written.
	HttpRequest request = requestTo(server_->url(QStringLiteral("/echo?x=1%2B2")), method);
	request.body = body;
	// The padded header name is trimmed, the value keeps its spaces, and the headers must keep
	// their order.
	request.headers = {{"  X-Trimmed  ", "  kept as written "}, {"Authorization", "Bearer a+b/c"}, {"X-Last", "3"}};

	const HttpResponse response = exchange(client, request);
	QVERIFY2(response.ok(), qPrintable(response.error));
	QCOMPARE(response.status, 200);
	QCOMPARE(response.body, replyBody);

	const QList<vrx::testing::FakeRequest> received = server_->requests();
	QCOMPARE(received.size(), 1);
	const vrx::testing::FakeRequest &sent = received.first();
	QCOMPARE(sent.method, sentMethod);
	QCOMPARE(sent.target, QByteArray("/echo?x=1%2B2"));
	QCOMPARE(sent.body, body);
	QCOMPARE(sent.hasHeader("Content-Length"), sendsLength);
	if (sendsLength) {
		QCOMPARE(sent.header("Content-Length"), QByteArray::number(body.size()));
	}
	// The client adds its own User-Agent.
	QCOMPARE(sent.header("User-Agent"), QByteArray("VRX-OBS-Ruzerevorov/0.1"));
	// The name is followed by ": " and then the value untrimmed, which gives three spaces here.
	QVERIFY2(sent.head.contains("\r\nX-Trimmed:   kept as written \r\n"), sent.head.constData());
	const qsizetype first = sent.head.indexOf("X-Trimmed:");
	const qsizetype second = sent.head.indexOf("Authorization: Bearer a+b/c\r\n");
	const qsizetype third = sent.head.indexOf("X-Last: 3\r\n");
	// Headers appear in the head in the order they were given.
	QVERIFY2(first >= 0 && first < second && second < third, sent.head.constData());
}

void HttpClientTest::completesOtherStatusesWithoutErrorAndFollowsNoRedirect_data()
{
	QTest::addColumn<int>("status");
	QTest::addColumn<QByteArray>("body");

	// Every reply also carries a Location header pointing at a route that would answer "followed".
	QTest::newRow("no content") << 204 << QByteArray();
	QTest::newRow("redirect") << 302 << QByteArray("moved");
	QTest::newRow("not found") << 404 << QByteArray(R"({"error":"missing"})");
	QTest::newRow("server error") << 500 << QByteArray("broken");
}

void HttpClientTest::completesOtherStatusesWithoutErrorAndFollowsNoRedirect()
{
	QFETCH(int, status);
	QFETCH(QByteArray, body);

	FakeReply reply = FakeReply::text(status, body);
	reply.headers.append({"Location", server_->url(QStringLiteral("/elsewhere")).toEncoded()});
	server_->route("GET", QStringLiteral("/status"), reply);
	server_->route("GET", QStringLiteral("/elsewhere"), FakeReply::text(200, "followed"));
	HttpClient client;

	const HttpResponse response = exchange(client, requestTo(server_->url(QStringLiteral("/status"))));
	// A non-2xx status is not a transport error, so error stays empty while ok() is false.
	QCOMPARE(response.error, QString());
	QCOMPARE(response.status, status);
	QCOMPARE(response.body, body);
	QCOMPARE(response.ok(), status >= 200 && status <= 299);
	// Only one request reached the server, so no redirect was followed.
	QCOMPARE(server_->requestCount(), 1);
}

void HttpClientTest::refusesInvalidRequestsBeforeConnecting_data()
{
	QTest::addColumn<QString>("url"); // "{server}" stands for the fake server's address
	QTest::addColumn<QByteArray>("method");
	QTest::addColumn<QByteArray>("body");
	QTest::addColumn<QByteArray>("headerName");
	QTest::addColumn<QByteArray>("headerValue");
	QTest::addColumn<int>("timeoutMs");
	QTest::addColumn<qint64>("maxResponseBytes");
	QTest::addColumn<bool>("libcurlStartFailed");
	QTest::addColumn<QString>("error");

	// "{server}" is replaced at run time by the server's base address.
	const QString server = QStringLiteral("{server}/target");
	const QString badUrl = QStringLiteral("HTTP request URL is invalid or unsupported.");
	const QString badLimits = QStringLiteral("HTTP timeout or response limit is invalid.");
	const QString badMethod = QStringLiteral("HTTP method is invalid.");
	const QString badHeader = QStringLiteral("HTTP header contains invalid characters.");
	// Returns the row by reference so that each long row can go on chaining with <<.
	const auto row = [](const char *name) -> QTestData & {
		return QTest::newRow(name);
	};

	// With the start failed, even an ftp URL with a zero time-out and limit yields the start
	// error, so that check comes first.
	row("failed libcurl start comes first")
		<< QStringLiteral("ftp://x") << QByteArray("GET") << QByteArray() << QByteArray() << QByteArray() << 0
		<< qint64(0) << true << QStringLiteral("Could not initialize the signed OBS HTTP runtime.");
	// A zero time-out with a bad URL reports the URL, so the URL is checked before the limits.
	row("url checked before time-out") << QStringLiteral("ftp://127.0.0.1/x") << QByteArray("GET") << QByteArray()
					   << QByteArray() << QByteArray() << 0 << qint64(10) << false << badUrl;
	row("http without host") << QStringLiteral("http:///path") << QByteArray("GET") << QByteArray() << QByteArray()
				 << QByteArray() << 1000 << qint64(10) << false << badUrl;
	row("relative url") << QStringLiteral("/target") << QByteArray("GET") << QByteArray() << QByteArray()
			    << QByteArray() << 1000 << qint64(10) << false << badUrl;
	// The time-out must be above zero and the response limit must not be zero.
	row("time-out zero") << server << QByteArray("GET") << QByteArray() << QByteArray() << QByteArray() << 0
			     << qint64(10) << false << badLimits;
	row("negative time-out") << server << QByteArray("GET") << QByteArray() << QByteArray() << QByteArray() << -5
				 << qint64(10) << false << badLimits;
	row("limit zero") << server << QByteArray("GET") << QByteArray() << QByteArray() << QByteArray() << 1000
			  << qint64(0) << false << badLimits;
	// Methods with a hyphen, a digit or only blanks are refused.
	row("method with hyphen") << server << QByteArray("M-SEARCH") << QByteArray() << QByteArray() << QByteArray()
				  << 1000 << qint64(10) << false << badMethod;
	row("blank method") << server << QByteArray("  ") << QByteArray() << QByteArray() << QByteArray() << 1000
			    << qint64(10) << false << badMethod;
	row("method with digit") << server << QByteArray("P0ST") << QByteArray() << QByteArray() << QByteArray() << 1000
				 << qint64(10) << false << badMethod;
	// " gEt" is taken as GET after trimming and case folding, so its body is refused.
	row("mixed-case get with body") << server << QByteArray(" gEt") << QByteArray("x") << QByteArray()
					<< QByteArray() << 1000 << qint64(10) << false
					<< QStringLiteral("GET requests cannot include a request body.");
	// Header rows refuse a colon in the name, a blank name, CR or LF in the name or value, and a
	// NUL in the value.
	row("header name with colon") << server << QByteArray("GET") << QByteArray() << QByteArray("X-A:B")
				      << QByteArray("v") << 1000 << qint64(10) << false << badHeader;
	row("blank header name") << server << QByteArray("GET") << QByteArray() << QByteArray("   ") << QByteArray("v")
				 << 1000 << qint64(10) << false << badHeader;
	row("header value with line feed")
		<< server << QByteArray("GET") << QByteArray() << QByteArray("X-A") << QByteArray("v\nX-Injected: 1")
		<< 1000 << qint64(10) << false << badHeader;
	row("header value with carriage return") << server << QByteArray("GET") << QByteArray() << QByteArray("X-A")
						 << QByteArray("v\r") << 1000 << qint64(10) << false << badHeader;
	row("header name with line feed") << server << QByteArray("GET") << QByteArray() << QByteArray("X\nA")
					  << QByteArray("v") << 1000 << qint64(10) << false << badHeader;
	row("header value with NUL would be cut short")
		<< server << QByteArray("GET") << QByteArray() << QByteArray("X-A") << QByteArray("v\0w", 3) << 1000
		<< qint64(10) << false << badHeader;
}

void HttpClientTest::refusesInvalidRequestsBeforeConnecting()
{
	QFETCH(QString, url);
	QFETCH(QByteArray, method);
	QFETCH(QByteArray, body);
	QFETCH(QByteArray, headerName);
	QFETCH(QByteArray, headerValue);
	QFETCH(int, timeoutMs);
	QFETCH(qint64, maxResponseBytes);
	QFETCH(bool, libcurlStartFailed);
	QFETCH(QString, error);

	// Routes the normalised method, so a request that slipped through would be answered and
	// counted.
	server_->route(method.trimmed().toUpper(), QStringLiteral("/target"), FakeReply::text(200, "reached"));
	HttpClient client;
	if (libcurlStartFailed) {
		// Makes this client act as if its libcurl start had returned CURLE_FAILED_INIT.
		HttpClientTestAccess::simulateInitResult(client, CURLE_FAILED_INIT);
	}
	const QString base = server_->url(QString()).toString();
	HttpRequest request = requestTo(QUrl(url.replace(QStringLiteral("{server}"), base)), method);
	request.body = body;
	if (!headerName.isEmpty()) {
		// A valid header comes first, so the check must cover every header, not only the first.
		request.headers = {{"X-Fine", "1"}, {headerName, headerValue}};
	}
	request.timeoutMs = timeoutMs;
	request.maxResponseBytes = maxResponseBytes;

	const HttpResponse response = exchange(client, request);
	QCOMPARE(response.error, error);
	// Refused requests report status 0 and are never sent.
	QCOMPARE(response.status, 0);
	QCOMPARE(response.body, QByteArray());
	QVERIFY(!response.ok());
	QCOMPARE(server_->requestCount(), 0);
}

void HttpClientTest::enforcesTheResponseSizeLimitOnDecodedBytes_data()
{
	QTest::addColumn<int>("framing");
	QTest::addColumn<bool>("gzip");
	QTest::addColumn<int>("pieceSize"); // pieces are written 100 ms apart
	QTest::addColumn<qint64>("bodySize");
	QTest::addColumn<qint64>("limit"); // 0: the request's default

	// Framing goes through the table as an int and is cast back below.
	const int length = int(FakeReply::Framing::ContentLength);
	const int chunked = int(FakeReply::Framing::Chunked);
	const int closing = int(FakeReply::Framing::CloseDelimited);
	QTest::newRow("length, exactly the limit") << length << false << 0 << qint64(10) << qint64(10);
	QTest::newRow("length, one byte past") << length << false << 0 << qint64(11) << qint64(10);
	QTest::newRow("chunked, exactly the limit") << chunked << false << 0 << qint64(10) << qint64(10);
	QTest::newRow("chunked, one byte past") << chunked << false << 0 << qint64(11) << qint64(10);
	QTest::newRow("close-delimited, exactly the limit") << closing << false << 0 << qint64(10) << qint64(10);
	QTest::newRow("close-delimited, one byte past") << closing << false << 0 << qint64(11) << qint64(10);
	// Pieces of 6 bytes: the first 6 fit within 10, but two pieces would make 12.
	QTest::newRow("chunked pieces, the first fits") << chunked << false << 6 << qint64(11) << qint64(10);
	// Pieces of 4 bytes: 4 and 8 fit within 10, and the third piece makes 12.
	QTest::newRow("close-delimited pieces, two fit") << closing << false << 4 << qint64(13) << qint64(10);
	// 5000 repeated bytes compress to far fewer on the wire, so only a limit on decoded bytes can
	// tell these two rows apart.
	QTest::newRow("gzip, decoded size at the limit") << length << true << 0 << qint64(5000) << qint64(5000);
	QTest::newRow("gzip, decoded size one past") << chunked << true << 0 << qint64(5001) << qint64(5000);
	// 2097152 bytes is 2 MiB; with no limit set, these rows rely on the request's default being
	// that size.
	QTest::newRow("default limit, exactly 2 MiB") << length << false << 0 << qint64(2097152) << qint64(0);
	QTest::newRow("default limit, one byte past") << chunked << false << 0 << qint64(2097153) << qint64(0);
}

void HttpClientTest::enforcesTheResponseSizeLimitOnDecodedBytes()
{
	QFETCH(int, framing);
	QFETCH(bool, gzip);
	QFETCH(int, pieceSize);
	QFETCH(qint64, bodySize);
	QFETCH(qint64, limit);

	FakeReply reply;
	reply.status = 201;
	// Repeated 'z' compresses well under gzip; the other rows use the pattern so that a shifted
	// prefix is caught.
	reply.body = gzip ? QByteArray(bodySize, 'z') : patternBytes(bodySize);
	reply.framing = FakeReply::Framing(framing);
	reply.gzip = gzip;
	reply.pieceSize = pieceSize;
	// Spacing the pieces makes it likely that they arrive as separate reads.
	reply.pieceDelayMs = pieceSize > 0 ? 100 : 0;
	server_->route("GET", QStringLiteral("/big"), reply);
	HttpClient client;
	HttpRequest request = requestTo(server_->url(QStringLiteral("/big")));
	if (limit > 0) {
		request.maxResponseBytes = limit;
	}
	// Read after the optional override, so rows with 0 use the request's own default.
	const qint64 effectiveLimit = request.maxResponseBytes;

	const HttpResponse response = exchange(client, request);
	// The status is kept even when the body goes past the limit.
	QCOMPARE(response.status, 201);
	if (bodySize <= effectiveLimit) {
		QCOMPARE(response.error, QString());
		QCOMPARE(response.body, reply.body);
		return;
	}
	QCOMPARE(response.error, QStringLiteral("HTTP response exceeded the configured size limit."));
	// The partial body never exceeds the limit and is a prefix of what was sent.
	QVERIFY(response.body.size() <= effectiveLimit);
	QVERIFY(reply.body.startsWith(response.body));
	// What arrived before the read that went past the limit is kept whole, never cut at the limit. Pieces that
	// reach a busy client together are one read, so how many of them fit depends on the machine.
	if (pieceSize > 0) {
		QCOMPARE(response.body.size() % pieceSize, 0);
	}
}

void HttpClientTest::timesOutWithATransferError_data()
{
	QTest::addColumn<bool>("stall");
	QTest::addColumn<int>("headerDelayMs");
	QTest::addColumn<int>("pieceDelayMs");
	QTest::addColumn<int>("expectedStatus");

	// With a 400 ms time-out: no answer at all and headers sent after 5 s both give status 0; a
	// body whose second piece comes after 5 s gives status 200 with only the first 5 bytes.
	QTest::newRow("never answers") << true << 0 << 0 << 0;
	QTest::newRow("answers too late") << false << 5000 << 0 << 0;
	QTest::newRow("body stops halfway") << false << 0 << 5000 << 200;
}

void HttpClientTest::timesOutWithATransferError()
{
	QFETCH(bool, stall);
	QFETCH(int, headerDelayMs);
	QFETCH(int, pieceDelayMs);
	QFETCH(int, expectedStatus);

	// delayMs holds back the headers, and pieceDelayMs holds back each 5-byte piece after the
	// first.
	FakeReply reply = stall ? FakeReply::stalled() : FakeReply::text(200, "0123456789");
	reply.delayMs = headerDelayMs;
	reply.pieceSize = 5;
	reply.pieceDelayMs = pieceDelayMs;
	server_->route("GET", QStringLiteral("/slow"), reply);
	HttpClient client;
	HttpRequest request = requestTo(server_->url(QStringLiteral("/slow")));
	request.timeoutMs = 400;

	const HttpResponse response = exchange(client, request);
	// Only "timed out" is checked, in any case, so the exact wording from libcurl can change.
	QVERIFY2(response.error.contains(QStringLiteral("timed out"), Qt::CaseInsensitive), qPrintable(response.error));
	QCOMPARE(response.status, expectedStatus);
	// What arrived before the time-out is kept: "01234" for the stalled body.
	QCOMPARE(response.body, expectedStatus == 0 ? QByteArray() : reply.body.left(reply.pieceSize));
}

void HttpClientTest::reportsBrokenTransfersWithWhatArrived_data()
{
	QTest::addColumn<QString>("failure");
	QTest::addColumn<int>("expectedStatus");
	QTest::addColumn<int>("expectedBodyBytes");

	// "cut" closes the connection after 4 body bytes, leaving status 200 and "0123".
	QTest::newRow("nobody listening") << QStringLiteral("refused") << 0 << 0;
	QTest::newRow("connection dropped unanswered") << QStringLiteral("dropped") << 0 << 0;
	QTest::newRow("body cut short") << QStringLiteral("cut") << 200 << 4;
}

void HttpClientTest::reportsBrokenTransfersWithWhatArrived()
{
	QFETCH(QString, failure);
	QFETCH(int, expectedStatus);
	QFETCH(int, expectedBodyBytes);

	FakeReply reply = FakeReply::text(200, "0123456789");
	reply.dropAfterBytes = 4;
	server_->route("GET", QStringLiteral("/cut"), reply);
	server_->route("GET", QStringLiteral("/dropped"), FakeReply::dropped());
	// The path is the failure's name, so "cut" and "dropped" reach their routes.
	QUrl url = server_->url(u'/' + failure);
	if (failure == QLatin1StringView("refused")) {
		// The server is destroyed at the end of this block, so its port was just free and nothing
		// listens on it when the client connects.
		QTcpServer closed;
		QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
		url.setPort(closed.serverPort());
	}
	HttpClient client;

	const HttpResponse response = exchange(client, requestTo(url));
	QVERIFY(!response.error.isEmpty());
	// The error must come from the client, not from the wait in exchange.
	QVERIFY(!response.error.startsWith(QStringLiteral("test:")));
	QCOMPARE(response.status, expectedStatus);
	QCOMPARE(response.body, reply.body.left(expectedBodyBytes));
}

void HttpClientTest::cancelledRequestsNeverCallBack_data()
{
	QTest::addColumn<bool>("destroyClient");

	QTest::newRow("cancelAll") << false;
	QTest::newRow("client destroyed") << true;
}

void HttpClientTest::cancelledRequestsNeverCallBack()
{
	QFETCH(bool, destroyClient);

	server_->route("GET", QStringLiteral("/stall"), FakeReply::stalled());
	server_->route("GET", QStringLiteral("/quick"), FakeReply::text(200, "quick"));
	auto client = std::make_unique<HttpClient>();
	CallbackProbe probe;
	constexpr int kSent = 6; // four run, two wait in the pool's queue
	for (int i = 0; i < kSent; ++i) {
		// Ids are given in send order from 1 to 6.
		QCOMPARE(client->send(requestTo(server_->url(QStringLiteral("/stall"))), probe.callback()),
			 quint64(i + 1));
	}
	// Exactly four requests arrive and the count still holds after 300 ms, so the two queued ones
	// stay waiting.
	QTRY_COMPARE(server_->requestCount(), 4);
	QTest::qWait(300);
	QCOMPARE(server_->requestCount(), 4);

	if (destroyClient) {
		client.reset();
		// Destroying the client releases every callback before reset returns, so this is checked
		// without waiting.
		QVERIFY(probe.clientHoldsNoCallback());
	} else {
		client->cancelAll();
		// cancelAll clears the pending requests at once, but the callbacks are released only once
		// the running transfers stop, hence the timed check.
		QCOMPARE(HttpClientTestAccess::pendingCount(*client), 0);
		QTRY_VERIFY_WITH_TIMEOUT(probe.clientHoldsNoCallback(), kCompletionWaitMs);
	}
	// The four stalled connections must all be closed by the client.
	QTRY_COMPARE_WITH_TIMEOUT(server_->openConnections(), 0, kCompletionWaitMs);
	// Gives any late completion time to run; none does.
	QTest::qWait(200);
	QCOMPARE(probe.calls.load(), 0);
	// The two queued requests never started.
	QCOMPARE(server_->requestCount(), 4);

	if (!destroyClient) {
		CallbackProbe later;
		// After cancelAll the client still works, and numbering goes on at 7.
		QCOMPARE(client->send(requestTo(server_->url(QStringLiteral("/quick"))), later.callback()),
			 quint64(kSent + 1));
		QTRY_COMPARE_WITH_TIMEOUT(later.calls.load(), 1, kCompletionWaitMs);
		QVERIFY(later.last->ok());
		QCOMPARE(later.last->body, QByteArray("quick"));
		QCOMPARE(probe.calls.load(), 0);
	}
}

void HttpClientTest::completionsAlreadyQueuedAreDropped_data()
{
	QTest::addColumn<bool>("destroyClient");

	QTest::newRow("cancelAll") << false;
	QTest::newRow("client destroyed") << true;
}

void HttpClientTest::completionsAlreadyQueuedAreDropped()
{
	QFETCH(bool, destroyClient);

	server_->route("GET", QStringLiteral("/quick"), FakeReply::text(200, "quick"));
	auto client = std::make_unique<HttpClient>();
	CallbackProbe probe;
	client->send(requestTo(server_->url(QStringLiteral("/quick"))), probe.callback());
	// Without an event-loop pass, the finished transfer's completion waits in the queue of this thread.
	QVERIFY(HttpClientTestAccess::waitForIdleWorkers(*client, kCompletionWaitMs));
	QCOMPARE(server_->requestCount(), 1);

	if (destroyClient) {
		client.reset();
	} else {
		client->cancelAll();
	}
	QTest::qWait(200);
	QCOMPARE(probe.calls.load(), 0);
	// The dropped completion's copy of the callback is gone as well.
	QVERIFY(probe.clientHoldsNoCallback());
}

void HttpClientTest::deliversOnTheOwnersThreadAfterSendReturns_data()
{
	QTest::addColumn<bool>("ownerOnWorkerThread");

	QTest::newRow("owner on the main thread") << false;
	QTest::newRow("owner on another thread") << true;
}

void HttpClientTest::deliversOnTheOwnersThreadAfterSendReturns()
{
	QFETCH(bool, ownerOnWorkerThread);

	server_->route("GET", QStringLiteral("/where"), FakeReply::text(200, "here"));
	std::atomic<bool> sendReturned = false;
	// Set if the callback runs before send has returned, that is, from inside send.
	std::atomic<bool> calledInsideSend = false;
	CallbackProbe probe;
	const HttpRequest request = requestTo(server_->url(QStringLiteral("/where")));
	// Declared last, so that the client and its thread go before what its callback refers to.
	OwnerThread ownerThread;
	auto client = std::make_unique<HttpClient>();
	HttpClient *const sender = client.get();
	if (ownerOnWorkerThread) {
		sender->moveToThread(&ownerThread);
		QObject::connect(&ownerThread, &QThread::finished, sender, &QObject::deleteLater);
		// The client now lives on ownerThread and is freed through deleteLater when that thread
		// finishes, so the unique_ptr gives up ownership.
		client.release();
		ownerThread.start();
	}
	// Read after any move, so it names the thread the client belongs to.
	QThread *const owner = sender->thread();
	auto sendNow = [&] {
		sender->send(request, [&, callback = probe.callback()](HttpResponse response) {
			calledInsideSend = !sendReturned.load();
			callback(std::move(response));
		});
		sendReturned = true;
	};
	if (ownerOnWorkerThread) {
		// Runs send on the owner's own thread through a queued call.
		QMetaObject::invokeMethod(sender, sendNow, Qt::QueuedConnection);
	} else {
		sendNow();
	}

	QTRY_COMPARE_WITH_TIMEOUT(probe.calls.load(), 1, kCompletionWaitMs);
	// The callback ran on the client's thread, whichever it was.
	QCOMPARE(probe.thread.load(), owner);
	QVERIFY(!calledInsideSend.load());
	QVERIFY(probe.last->ok());
}

void HttpClientTest::acceptsASendFromInsideACallback()
{
	server_->route("GET", QStringLiteral("/first"), FakeReply::text(200, "first"));
	server_->route("GET", QStringLiteral("/second"), FakeReply::text(200, "second"));
	HttpClient client;
	CallbackProbe second;
	quint64 secondId = 0;
	bool firstFinished = false;
	bool secondRanInsideFirst = false;
	// The first callback sends again through the same client.
	const quint64 firstId = client.send(requestTo(server_->url(QStringLiteral("/first"))), [&](HttpResponse) {
		secondId = client.send(requestTo(server_->url(QStringLiteral("/second"))),
				       [&, callback = second.callback()](HttpResponse response) {
					       // Delivery is deferred, so the second callback must not run while the
					       // first one is still on the stack.
					       secondRanInsideFirst = !firstFinished;
					       callback(std::move(response));
				       });
		firstFinished = true;
	});

	QTRY_COMPARE_WITH_TIMEOUT(second.calls.load(), 1, kCompletionWaitMs);
	// The send from inside the callback takes the next id.
	QCOMPARE(secondId, firstId + 1);
	QVERIFY(!secondRanInsideFirst);
	QCOMPARE(second.last->body, QByteArray("second"));
}

void HttpClientTest::numbersRequestsFromOneAndSkipsZero_data()
{
	QTest::addColumn<std::optional<quint64>>("presetCounter");
	QTest::addColumn<quint64>("firstId");
	QTest::addColumn<quint64>("secondId");

	const quint64 top = std::numeric_limits<quint64>::max();
	QTest::newRow("fresh client") << std::optional<quint64>() << quint64(1) << quint64(2);
	// The preset is the id the next send uses. From the top value the counter wraps, and zero is
	// skipped, so the next id is 1.
	QTest::newRow("counter at the top") << std::optional<quint64>(top) << top << quint64(1);
	// A counter preset to zero gives 1 first, so zero is never handed out as an id.
	QTest::newRow("counter wrapped to zero") << std::optional<quint64>(0) << quint64(1) << quint64(2);
}

void HttpClientTest::numbersRequestsFromOneAndSkipsZero()
{
	QFETCH(std::optional<quint64>, presetCounter);
	QFETCH(quint64, firstId);
	QFETCH(quint64, secondId);

	HttpClient client;
	if (presetCounter) {
		HttpClientTestAccess::setNextRequestId(client, *presetCounter);
	}
	CallbackProbe probe;
	// "/numbered" has no route; the test only waits for both callbacks, whatever they report.
	const HttpRequest request = requestTo(server_->url(QStringLiteral("/numbered")));
	QCOMPARE(client.send(request, probe.callback()), firstId);
	QCOMPARE(client.send(request, probe.callback()), secondId);
	// Waiting for both callbacks keeps either transfer from outliving the probe.
	QTRY_COMPARE_WITH_TIMEOUT(probe.calls.load(), 2, kCompletionWaitMs);
}

void HttpClientTest::verifiesTlsAgainstTheTrustedAuthority_data()
{
	QTest::addColumn<QString>("host");
	QTest::addColumn<bool>("trustTestAuthority");
	QTest::addColumn<bool>("succeeds");

	QTest::newRow("trusted authority, certified address") << QStringLiteral("127.0.0.1") << true << true;
	QTest::newRow("system authorities only") << QStringLiteral("127.0.0.1") << false << false;
	QTest::newRow("trusted authority, name not certified") << QStringLiteral("localhost") << true << false;
}

void HttpClientTest::verifiesTlsAgainstTheTrustedAuthority()
{
	QFETCH(QString, host);
	QFETCH(bool, trustTestAuthority);
	QFETCH(bool, succeeds);

	const vrx::testing::TestCertificates certificates;
	QVERIFY2(certificates.isValid(), qPrintable(certificates.errorString()));
	// Serves TLS with the test certificate and key files.
	FakeWebServer tlsServer({certificates.certificateFile(), certificates.privateKeyFile()});
	QVERIFY2(tlsServer.listen(), qPrintable(tlsServer.errorString()));
	tlsServer.route("POST", QStringLiteral("/secure"), FakeReply::text(200, "secret reply"));
	HttpClient client;
	if (trustTestAuthority) {
		HttpClientTestAccess::setCaFile(client, certificates.caFile());
	}
	QUrl url = tlsServer.url(QStringLiteral("/secure"));
	url.setHost(host);
	// An upper-case scheme is still treated as HTTPS, as the success row shows.
	url.setScheme(QStringLiteral("HTTPS"));
	HttpRequest request = requestTo(url, "POST");
	request.body = "payload";

	const HttpResponse response = exchange(client, request);
	if (succeeds) {
		QVERIFY2(response.ok(), qPrintable(response.error));
		QCOMPARE(response.body, QByteArray("secret reply"));
		QCOMPARE(tlsServer.requests().value(0).body, QByteArray("payload"));
	} else {
		// A failed verification is reported with "certificate" in the error.
		QVERIFY2(response.error.contains(QStringLiteral("certificate"), Qt::CaseInsensitive),
			 qPrintable(response.error));
		QCOMPARE(response.status, 0);
		// The handshake fails before any request reaches the server.
		QCOMPARE(tlsServer.requestCount(), 0);
	}
}

// Provides main with a QCoreApplication; the moc include is needed because the Q_OBJECT class is
// declared in this source file.
QTEST_GUILESS_MAIN(HttpClientTest)
#include "tst_HttpClient.moc"
