/*
 * Tests the loopback listener that receives a login's OAuth callback, driving it over raw TCP
 * connections. For each test, init brings up the fake services and stalls the relay's token
 * endpoint, so an accepted callback leaves the login in its exchanging step. It then starts a
 * Twitch relay login, whose authorize URL gives the callback port and state. Tests write requests
 * by hand and check the page in each answer, whether the connector finished, and whether a token
 * request carrying the code reached the relay. cleanup tears the pieces down in the reverse order
 * of their creation.
 */
#include "AuthTestSupport.hpp"

#include <core/OutputTarget.hpp>
#include <tests/fixtures/LogCapture.hpp>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

using namespace vrx::testing;
using vrx::AuthMode;
using vrx::OAuthConnector;

namespace {

// Each page text is checked as a substring of the answer's body, so these must match the
// listener's wording exactly.
const QString kAcceptedPage = QStringLiteral("VRX received the login. You can close this tab and return to OBS.");
const QString kRejectedPage = QStringLiteral("VRX rejected this OAuth callback. You can close this tab.");
const QString kCancelledPage = QStringLiteral("Login was cancelled or rejected. You can close this tab.");
const QString kWaitingPage = QStringLiteral("VRX login callback is waiting. You can close this tab.");
const QString kOversizedPage = QStringLiteral("VRX rejected an oversized OAuth callback.");
const QString kInvalidPage = QStringLiteral("VRX did not receive a valid OAuth callback.");
// The relay path the token exchange posts to; a request to it in the fake server's log shows that
// a callback was accepted.
const QString kTokenPath = QStringLiteral("/v1/twitch/token");

// Wraps a query in a minimal GET for /callback whose blank line ends the head, e.g. "code=abc"
// becomes "GET /callback?code=abc HTTP/1.1\r\nHost: localhost\r\n\r\n".
QByteArray callbackRequest(const QByteArray &query)
{
	return "GET /callback?" + query + " HTTP/1.1\r\nHost: localhost\r\n\r\n";
}

// Counts the listener's log lines for received connections, so a test can wait until the listener
// has taken a connection before writing on it.
int connectionsReceived()
{
	int count = 0;
	for (const LogLine &line : capturedLog()) {
		count += line.message.startsWith(QLatin1StringView("OAuth callback connection received")) ? 1 : 0;
	}
	return count;
}

} // namespace

class OAuthCallbackListenerTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void init();
	void cleanup();

	void answersOnceTheRequestHeadIsComplete_data();
	void answersOnceTheRequestHeadIsComplete();
	void decodesTheCodeFully_data();
	void decodesTheCodeFully();
	void capsTheRequestSize_data();
	void capsTheRequestSize();
	void answersOtherPathsAndWaits();
	void answersAHeadRequestWithItsHeadOnly_data();
	void answersAHeadRequestWithItsHeadOnly();
	void letsOnlyTheLoginsStateEndOrAdvanceIt_data();
	void letsOnlyTheLoginsStateEndOrAdvanceIt();
	void cleansTheProvidersErrorText();
	void answersButIgnoresRequestsAfterAcceptance();
	void keepsAnEarlierLoginsConnectionOutOfItsSuccessor_data();
	void keepsAnEarlierLoginsConnectionOutOfItsSuccessor();
	void dropsASilentConnection();
	void keepsEachConnectionsRequestToItself();

private:
	// Starts a Twitch relay login and records its callback port and state; calling it again begins
	// a follow-up login.
	void startLogin();
	// Opens a connection to the recorded port and leaves it owned by exchanges_.
	RawHttpExchange *connectToListener();
	// Sends the request on a new connection and waits for its whole answer.
	RawHttpExchange *exchange(const QByteArray &request);
	QString tokenRequestCode() const;

	std::unique_ptr<FakeOAuthServices> services_;
	std::unique_ptr<FakeBrowser> browser_;
	std::unique_ptr<OAuthConnector> connector_;
	std::unique_ptr<QSignalSpy> finished_;
	// Owns every connection a test opens until cleanup, which keeps the raw pointers the helpers
	// return valid.
	std::vector<std::unique_ptr<RawHttpExchange>> exchanges_;
	// The callback port and state read from the latest authorize URL; each startLogin overwrites
	// both.
	quint16 port_ = 0;
	QByteArray state_;
};

void OAuthCallbackListenerTest::init()
{
	clearCapturedLog();
	services_ = std::make_unique<FakeOAuthServices>();
	// A failure here stops the test function before it runs; endpoints() below is valid only once
	// the server listens.
	QVERIFY2(services_->server.listen(), qPrintable(services_->server.errorString()));
	// The code is unknown to the relay, so an accepted callback ends in a failed exchange; a stalled one keeps
	// the login in its exchanging step.
	services_->server.route("POST", kTokenPath, FakeReply::stalled());
	browser_ = std::make_unique<FakeBrowser>(FakeBrowser::Behaviour::OnlyRecord);
	connector_ = std::make_unique<OAuthConnector>();
	connector_->setEndpoints(services_->endpoints());
	// Port 0 lets the listener take any free port; startLogin reads the chosen port back from the
	// redirect URI.
	connector_->setCallbackPort(0);
	// The spy is created before startLogin so that it records every finished signal of the login.
	finished_ = std::make_unique<QSignalSpy>(connector_.get(), &OAuthConnector::finished);
	startLogin();
}

void OAuthCallbackListenerTest::cleanup()
{
	// The spy goes before the connector it watches, and the services go last; their destructor
	// stops the server.
	exchanges_.clear();
	finished_.reset();
	connector_.reset();
	browser_.reset();
	services_.reset();
}

void OAuthCallbackListenerTest::startLogin()
{
	// Counting the URLs already opened lets a follow-up login wait for its own URL rather than
	// match the first one.
	const qsizetype opened = browser_->openedUrls().size();
	QVERIFY(connector_->startLogin(AuthMode::TwitchOAuth, QString(), QString()));
	// A relay login opens the browser once the relay has answered.
	QTRY_COMPARE_WITH_TIMEOUT(browser_->openedUrls().size(), opened + 1, kLoginDeadlineMs);
	const QUrl authorizeUrl = browser_->openedUrls().last();
	port_ = callbackPortOf(authorizeUrl);
	// Kept as Latin-1 bytes so tests can splice the state into raw request bytes.
	state_ = queryItem(authorizeUrl, QStringLiteral("state")).toLatin1();
}

RawHttpExchange *OAuthCallbackListenerTest::connectToListener()
{
	exchanges_.push_back(std::make_unique<RawHttpExchange>(port_));
	return exchanges_.back().get();
}

RawHttpExchange *OAuthCallbackListenerTest::exchange(const QByteArray &request)
{
	RawHttpExchange *connection = connectToListener();
	connection->write(request);
	// QTRY_VERIFY_WITH_TIMEOUT returns on failure, which needs a void function; the lambda gives
	// it one, so a timeout fails the test while the connection is still returned.
	[&] {
		QTRY_VERIFY_WITH_TIMEOUT(connection->isClosed(), kLoginDeadlineMs);
	}();
	return connection;
}

QString OAuthCallbackListenerTest::tokenRequestCode() const
{
	for (const FakeRequest &request : services_->server.requests()) {
		if (request.path == kTokenPath) {
			// Only the first token request counts. An empty string means none has arrived yet, and
			// QTRY_COMPARE keeps retrying until then.
			return QJsonDocument::fromJson(request.body)
				.object()
				.value(QLatin1StringView("code"))
				.toString();
		}
	}
	return {};
}

void OAuthCallbackListenerTest::answersOnceTheRequestHeadIsComplete_data()
{
	QTest::addColumn<QByteArrayList>("pieces");

	// The test function replaces STATE with the login's state before writing each piece.
	QTest::newRow("one write") << QByteArrayList{"GET /callback?state=STATE&code=abc HTTP/1.1\r\nHost: x\r\n\r\n"};
	// The request is split inside the query and between the final carriage return and line feed,
	// so the listener must not answer on a partial terminator.
	QTest::newRow("several writes") << QByteArrayList{"GET /callback?sta", "te=STATE&code=abc HTTP/1.1\r\n",
							  "Host: x\r\n", "\r", "\n"};
	// A head ended by two bare line feeds counts as complete too.
	QTest::newRow("bare line feeds") << QByteArrayList{"GET /callback?state=STATE&code=abc HTTP/1.1\nHost: x\n",
							   "\n"};
	// A POST over HTTP/1.0 with no headers is still taken as the callback.
	QTest::newRow("any method") << QByteArrayList{"POST /callback?state=STATE&code=abc HTTP/1.0\r\n\r\n"};
}

void OAuthCallbackListenerTest::answersOnceTheRequestHeadIsComplete()
{
	QFETCH(QByteArrayList, pieces);

	RawHttpExchange *connection = connectToListener();
	for (qsizetype i = 0; i < pieces.size(); ++i) {
		connection->write(QByteArray(pieces.at(i)).replace("STATE", state_));
		// Waiting for the write to go out before the pause makes the 50 ms wait test the listener
		// rather than the socket's buffer.
		QTRY_VERIFY(connection->allWritten());
		if (i + 1 < pieces.size()) {
			// Give the listener the chance to answer too early.
			QTest::qWait(50);
			QVERIFY(connection->received().isEmpty());
			QVERIFY(!connection->isClosed());
		}
	}
	QTRY_VERIFY_WITH_TIMEOUT(connection->isClosed(), kLoginDeadlineMs);
	QCOMPARE(connection->status(), 200);
	QCOMPARE(connection->header("Connection"), QByteArray("close"));
	// The declared length is compared with the body's UTF-8 bytes, not its characters.
	QCOMPARE(connection->header("Content-Length").toInt(), connection->body().toUtf8().size());
	QVERIFY(connection->body().contains(kAcceptedPage));
	QTRY_COMPARE_WITH_TIMEOUT(tokenRequestCode(), QStringLiteral("abc"), kLoginDeadlineMs);
	// The stalled token reply keeps the login open, so no finished signal has fired.
	QCOMPARE(finished_->size(), 0);
}

void OAuthCallbackListenerTest::decodesTheCodeFully_data()
{
	QTest::addColumn<QByteArray>("sentCode");
	QTest::addColumn<QString>("code");

	// Encoded slash, plus, ampersand and percent decode to themselves: "%2B" yields a plus rather
	// than a space, and "%26" stays inside the code.
	QTest::newRow("fully encoded") << QByteArray("4%2F0AbC%2Bx%26y%25z") << QStringLiteral("4/0AbC+x&y%z");
	// An unencoded slash and plus pass through unchanged; the plus does not become a space.
	QTest::newRow("raw slash and plus") << QByteArray("4/0AbC+x") << QStringLiteral("4/0AbC+x");
}

void OAuthCallbackListenerTest::decodesTheCodeFully()
{
	QFETCH(QByteArray, sentCode);
	QFETCH(QString, code);

	QVERIFY(exchange(callbackRequest("code=" + sentCode + "&state=" + state_))->body().contains(kAcceptedPage));
	QTRY_COMPARE_WITH_TIMEOUT(tokenRequestCode(), code, kLoginDeadlineMs);
}

void OAuthCallbackListenerTest::capsTheRequestSize_data()
{
	QTest::addColumn<int>("size");
	QTest::addColumn<bool>("accepted");

	// The limit counts the whole request, the request line and the closing blank line included.
	QTest::newRow("exactly the limit") << 16384 << true;
	QTest::newRow("one byte more") << 16385 << false;
}

void OAuthCallbackListenerTest::capsTheRequestSize()
{
	QFETCH(int, size);
	QFETCH(bool, accepted);

	const QByteArray head = "GET /callback?state=" + state_ + "&code=abc HTTP/1.1\r\nX-Padding: ";
	// Pads a header so the request is exactly size bytes; the 4 subtracted are the closing
	// "\r\n\r\n". With a 100-byte head and size 16384, 16280 p's are added.
	const QByteArray request = head + QByteArray(size - head.size() - 4, 'p') + "\r\n\r\n";
	QCOMPARE(request.size(), size);

	QVERIFY(exchange(request)->body().contains(accepted ? kAcceptedPage : kOversizedPage));
	QCOMPARE(finished_->size(), 0);
	QVERIFY(connector_->isLoginInProgress());
	if (accepted) {
		QTRY_COMPARE_WITH_TIMEOUT(tokenRequestCode(), QStringLiteral("abc"), kLoginDeadlineMs);
	} else {
		// An oversized request leaves the login running, and a proper callback afterwards is still
		// accepted.
		QVERIFY(exchange(callbackRequest("state=" + state_ + "&code=abc"))->body().contains(kAcceptedPage));
	}
}

void OAuthCallbackListenerTest::answersOtherPathsAndWaits()
{
	QVERIFY(exchange("GET /favicon.ico HTTP/1.1\r\nHost: localhost\r\n\r\n")->body().contains(kWaitingPage));
	// Paths match case-sensitively: /CALLBACK gets the waiting page even with the right state and
	// code.
	QVERIFY(exchange("GET /CALLBACK?state=" + state_ + "&code=abc HTTP/1.1\r\n\r\n")
			->body()
			.contains(kWaitingPage));
	QCOMPARE(finished_->size(), 0);
	QVERIFY(connector_->isLoginInProgress());
	QVERIFY(exchange(callbackRequest("state=" + state_ + "&code=abc"))->body().contains(kAcceptedPage));
}

void OAuthCallbackListenerTest::answersAHeadRequestWithItsHeadOnly_data()
{
	QTest::addColumn<QByteArray>("target");
	QTest::addColumn<QString>("page");
	QTest::addColumn<bool>("accepted");

	QTest::newRow("another path") << QByteArray("/favicon.ico") << kWaitingPage << false;
	QTest::newRow("the callback") << QByteArray("/callback?state=STATE&code=abc") << kAcceptedPage << true;
	QTest::newRow("a rejected callback") << QByteArray("/callback?state=other&code=abc") << kRejectedPage << false;
}

void OAuthCallbackListenerTest::answersAHeadRequestWithItsHeadOnly()
{
	QFETCH(QByteArray, target);
	QFETCH(QString, page);
	QFETCH(bool, accepted);

	RawHttpExchange *connection =
		exchange("HEAD " + target.replace("STATE", state_) + " HTTP/1.1\r\nHost: localhost\r\n\r\n");
	QCOMPARE(connection->status(), 200);
	QVERIFY2(connection->received().endsWith("\r\n\r\n"), connection->received().constData());
	QVERIFY(connection->body().isEmpty());
	// The head describes the page a GET gets.
	const QByteArray html =
		"<!doctype html><meta charset=\"utf-8\"><title>VRX Login</title><body>" + page.toUtf8() + "</body>";
	// The declared length is that of the page a GET would get, built here the same way, although
	// no body is sent.
	QCOMPARE(connection->header("Content-Length").toInt(), html.size());
	QCOMPARE(connection->header("Content-Type"), QByteArray("text/html; charset=utf-8"));
	QCOMPARE(finished_->size(), 0);
	QVERIFY(connector_->isLoginInProgress());
	if (accepted) {
		QTRY_COMPARE_WITH_TIMEOUT(tokenRequestCode(), QStringLiteral("abc"), kLoginDeadlineMs);
	} else {
		// A HEAD to another path, or one with a wrong state, must not start a token exchange.
		QVERIFY(!hasRequestTo(services_->server, kTokenPath));
	}
}

void OAuthCallbackListenerTest::letsOnlyTheLoginsStateEndOrAdvanceIt_data()
{
	QTest::addColumn<QByteArray>("request");
	QTest::addColumn<QString>("page");
	QTest::addColumn<QString>("error"); // empty: the login goes on

	// The test function replaces STATE with the login's state and CASED with that state's letters
	// in flipped case.
	QTest::newRow("error with the state") << callbackRequest("error=access_denied&state=STATE") << kCancelledPage
					      << QStringLiteral("OAuth rejected the login: access_denied");
	QTest::newRow("error with a description")
		<< callbackRequest("error=access_denied&error_description=The%20user%20said%20no&state=STATE")
		<< kCancelledPage << QStringLiteral("OAuth rejected the login: access_denied (The user said no)");
	QTest::newRow("error without state") << callbackRequest("error=access_denied") << kRejectedPage << QString();
	QTest::newRow("error with another state")
		<< callbackRequest("error=access_denied&state=other") << kRejectedPage << QString();
	QTest::newRow("code with another state")
		<< callbackRequest("code=abc&state=other") << kRejectedPage << QString();
	QTest::newRow("code without state") << callbackRequest("code=abc") << kRejectedPage << QString();
	// The state with every letter's case flipped must be rejected, so the comparison is
	// case-sensitive.
	QTest::newRow("state differing in case")
		<< callbackRequest("code=abc&state=CASED") << kRejectedPage << QString();
	QTest::newRow("state without code") << callbackRequest("state=STATE") << kRejectedPage << QString();
	// A request line that cannot be parsed gets the invalid page, yet the login continues.
	QTest::newRow("invalid request line") << QByteArray("NONSENSE\r\n\r\n") << kInvalidPage << QString();
}

void OAuthCallbackListenerTest::letsOnlyTheLoginsStateEndOrAdvanceIt()
{
	QFETCH(QByteArray, request);
	QFETCH(QString, page);
	QFETCH(QString, error);

	QByteArray cased = state_;
	for (char &c : cased) {
		// Flips the case of each letter and leaves every other character as it is.
		c = QChar::isUpper(uchar(c)) ? char(QChar::toLower(uchar(c))) : char(QChar::toUpper(uchar(c)));
	}
	request.replace("STATE", state_).replace("CASED", cased);
	QVERIFY(exchange(request)->body().contains(page));
	// A non-empty error column means the callback ended the login with exactly that error text.
	// Otherwise the login must survive with no token request sent.
	if (!error.isEmpty()) {
		QCOMPARE(finished_->size(), 1);
		QCOMPARE(resultAt(*finished_, 0).error, error);
		QVERIFY(!connector_->isLoginInProgress());
		return;
	}
	QCOMPARE(finished_->size(), 0);
	QVERIFY(connector_->isLoginInProgress());
	QVERIFY(!hasRequestTo(services_->server, kTokenPath));
	// The real callback still gets through.
	QVERIFY(exchange(callbackRequest("state=" + state_ + "&code=abc"))->body().contains(kAcceptedPage));
	QTRY_COMPARE_WITH_TIMEOUT(tokenRequestCode(), QStringLiteral("abc"), kLoginDeadlineMs);
}

void OAuthCallbackListenerTest::cleansTheProvidersErrorText()
{
	// Carries encoded CR LF, an escape byte, HTML tags, a code= pair, a tab and 10000 padding
	// bytes, all of which the error text must neutralise or cut.
	const QByteArray description =
		"Bad%0D%0Athing%1B[31m%20%3Cb%3Ebold%3C/b%3E%20code=leaked%09" + QByteArray(10000, 'x');
	QVERIFY(exchange(callbackRequest("error=denied%0Anow&error_description=" + description + "&state=" + state_))
			->body()
			.contains(kCancelledPage));
	QCOMPARE(finished_->size(), 1);
	const QString error = resultAt(*finished_, 0).error;
	// Each run of control characters becomes one space, markup stays literal text, the code= value
	// is redacted, and the padding is cut so the error stays under 600 characters.
	QVERIFY2(error.startsWith(QStringLiteral("OAuth rejected the login: denied now (Bad thing [31m <b>bold</b> "
						 "code=[redacted] xxx")),
		 qPrintable(error.left(200)));
	QVERIFY(error.size() < 600);
	static const QRegularExpression control(QStringLiteral("[\\x00-\\x1f\\x7f]"));
	QVERIFY(!error.contains(control));
	// The log must carry no control characters either, and never the redacted value.
	for (const LogLine &line : capturedLog()) {
		QVERIFY(!line.message.contains(control));
		QVERIFY(!line.message.contains(QStringLiteral("leaked")));
	}
}

void OAuthCallbackListenerTest::answersButIgnoresRequestsAfterAcceptance()
{
	// Opened before the callback but left silent, to check a connection the listener accepted
	// earlier.
	RawHttpExchange *early = connectToListener();
	// Waits until the listener has taken this connection, so it counts as an existing connection
	// rather than one made after acceptance.
	QTRY_COMPARE(connectionsReceived(), 1);
	QVERIFY(exchange(callbackRequest("state=" + state_ + "&code=abc"))->body().contains(kAcceptedPage));
	QTRY_VERIFY_WITH_TIMEOUT(hasRequestTo(services_->server, kTokenPath), kLoginDeadlineMs);

	// Even an error with the right state is now rejected, and it does not end the login during its
	// exchange.
	early->write(callbackRequest("error=access_denied&state=" + state_));
	QTRY_VERIFY(early->isClosed());
	QVERIFY(early->body().contains(kRejectedPage));
	QCOMPARE(finished_->size(), 0);
	QVERIFY(connector_->isLoginInProgress());

	// The listener takes no new connections once the callback arrived.
	RawHttpExchange *late = connectToListener();
	late->write(callbackRequest("state=" + state_ + "&code=abc"));
	QTRY_VERIFY(late->isClosed());
	// No bytes come back: the connection is closed without any page.
	QVERIFY(late->received().isEmpty());
}

void OAuthCallbackListenerTest::keepsAnEarlierLoginsConnectionOutOfItsSuccessor_data()
{
	QTest::addColumn<bool>("nextLoginRuns");
	QTest::addColumn<QByteArray>("query");

	QTest::newRow("code without state, no login running") << false << QByteArray("code=abc");
	QTest::newRow("code without state, next login running") << true << QByteArray("code=abc");
	QTest::newRow("next login's state") << true << QByteArray("code=abc&state=STATE");
	QTest::newRow("error with the next login's state") << true << QByteArray("error=access_denied&state=STATE");
}

void OAuthCallbackListenerTest::keepsAnEarlierLoginsConnectionOutOfItsSuccessor()
{
	QFETCH(bool, nextLoginRuns);
	QFETCH(QByteArray, query);

	// A connection opened during the first login and written to only after that login has ended.
	RawHttpExchange *earlier = connectToListener();
	QTRY_COMPARE(connectionsReceived(), 1);
	// The error with the right state ends the first login, giving the spy its one finished signal.
	QVERIFY(exchange(callbackRequest("error=access_denied&state=" + state_))->body().contains(kCancelledPage));
	QCOMPARE(finished_->size(), 1);
	if (nextLoginRuns) {
		startLogin();
	}

	earlier->write(callbackRequest(query.replace("STATE", state_)));
	QTRY_VERIFY(earlier->isClosed());
	QVERIFY(earlier->body().contains(kRejectedPage));
	// Still one: nothing written on the old connection ends or advances either login, even with
	// the new login's state.
	QCOMPARE(finished_->size(), 1);
	QCOMPARE(connector_->isLoginInProgress(), nextLoginRuns);
	QVERIFY(!hasRequestTo(services_->server, kTokenPath));
}

void OAuthCallbackListenerTest::dropsASilentConnection()
{
	QElapsedTimer clock;
	clock.start();
	RawHttpExchange *silent = connectToListener();
	// The listener closes the silent connection itself. 60 s is the outer bound, and the next
	// check requires at least 14 s to have passed first.
	QTRY_VERIFY_WITH_TIMEOUT(silent->isClosed(), 60000);
	QVERIFY2(clock.elapsed() >= 14000, qPrintable(QString::number(clock.elapsed())));
	QVERIFY(silent->received().isEmpty());
	QCOMPARE(finished_->size(), 0);
	QVERIFY(connector_->isLoginInProgress());
}

// Requests arrive in pieces on several connections at once, and a peer may go before it ends its own: each piece
// joins only its own connection's request.
void OAuthCallbackListenerTest::keepsEachConnectionsRequestToItself()
{
	// Both connections send half a request line, so neither head is complete.
	RawHttpExchange *gone = connectToListener();
	gone->write("GET /callback?code=gone&sta");
	RawHttpExchange *unfinished = connectToListener();
	unfinished->write("GET /callback?code=other&sta");
	QTRY_VERIFY(gone->allWritten() && unfinished->allWritten());
	// Waits until the listener has taken both connections, so that dropping one hits an accepted
	// connection.
	QTRY_COMPARE_WITH_TIMEOUT(connectionsReceived(), 2, kLoginDeadlineMs);
	// Destroys the exchange behind gone; that pointer must not be used after this.
	exchanges_.erase(exchanges_.begin());

	QVERIFY(exchange(callbackRequest("code=abc&state=" + state_))->body().contains(kAcceptedPage));
	QTRY_COMPARE_WITH_TIMEOUT(tokenRequestCode(), QStringLiteral("abc"), kLoginDeadlineMs);
	// The unfinished connection's half request must not have been joined with another connection's
	// bytes into an answered request.
	QVERIFY(unfinished->received().isEmpty());

	// Whole now, and too late: the callback was taken.
	unfinished->write("te=" + state_ + " HTTP/1.1\r\nHost: localhost\r\n\r\n");
	QTRY_VERIFY_WITH_TIMEOUT(unfinished->isClosed(), kLoginDeadlineMs);
	// Even completed with the right state, the request is rejected because the callback was
	// already taken, and the login stays open.
	QVERIFY(unfinished->body().contains(kRejectedPage));
	QCOMPARE(finished_->size(), 0);
}

QTEST_MAIN(OAuthCallbackListenerTest)
#include "tst_OAuthCallbackListener.moc"
