/*
 * Checks that form fields encoded by vrx::encodeFormFields come back unchanged after a POST
 * through vrx::HttpClient to a local fake server that parses the body as a form. Each data row is
 * an ordered list of name/value pairs. The test first checks which bytes the encoding may contain,
 * then sends it and compares the fields the server recorded, in order.
 */
#include <core/CurlGlobalInit.hpp>
#include <core/HttpClient.hpp>
#include <core/HttpForm.hpp>
#include <platform/CurlGlobalInit.hpp>
#include <tests/fixtures/FakeWebServer.hpp>

#include <QtTest>

using Fields = QList<QPair<QString, QString>>;
using vrx::testing::FakeReply;

class HttpFormTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	// QtTest calls this once before the first test function, so the setting is in place before any
	// HttpClient is built.
	void initTestCase();
	void valuesReachAFormReaderUnchanged_data();
	void valuesReachAFormReaderUnchanged();
};

// As the module does at load.
void HttpFormTest::initTestCase()
{
	vrx::setCurlGlobalInit(&vrx::curlGlobalInitResult);
}

void HttpFormTest::valuesReachAFormReaderUnchanged_data()
{
	QTest::addColumn<Fields>("fields");

	// Rows cover characters a form encoding must escape (plus, slash, ampersand, equals, percent,
	// space), field order, non-ASCII text, an empty value and a name that itself needs escaping.
	QTest::newRow("reserved characters") << Fields{{QStringLiteral("code"), QStringLiteral("4/0Ab+cd&e=f%20g h")}};
	QTest::newRow("several fields in order")
		<< Fields{{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
			  {QStringLiteral("client_secret"), QStringLiteral("a+b/c")},
			  {QStringLiteral("redirect_uri"), QStringLiteral("http://localhost:17371/callback?x=1#y")}};
	QTest::newRow("non-ASCII and empty") << Fields{{QStringLiteral("name"), QStringLiteral("\u914d\u4fe1 \u00e9")},
						       {QStringLiteral("empty"), QString()}};
	QTest::newRow("reserved characters in the name") << Fields{{QStringLiteral("a+b c"), QStringLiteral("1")}};
}

// The form goes through the HTTP client to a server that reads it as web servers do.
void HttpFormTest::valuesReachAFormReaderUnchanged()
{
	QFETCH(Fields, fields);

	const QByteArray encoded = vrx::encodeFormFields(fields);
	// Only unreserved characters, escapes and the separators of the form itself.
	for (const char byte : encoded) {
		// A byte passes if it is one of these seven characters or a letter or digit; any other
		// byte fails the row and prints the whole encoding.
		QVERIFY2(QByteArrayView("-._~%=&").contains(byte) || QChar::fromLatin1(byte).isLetterOrNumber(),
			 encoded.constData());
	}

	vrx::testing::FakeWebServer server;
	QVERIFY2(server.listen(), qPrintable(server.errorString()));
	server.route("POST", QStringLiteral("/token"), FakeReply::text(200, "ok"));
	vrx::HttpClient client;
	vrx::HttpRequest request;
	request.url = server.url(QStringLiteral("/token"));
	request.method = "POST";
	request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
	request.body = encoded;
	bool done = false;
	client.send(request, [&done](vrx::HttpResponse) { done = true; });
	// QTRY_VERIFY spins the event loop until the callback sets done or the macro's timeout
	// expires; the response is ignored, since only what the server received matters.
	QTRY_VERIFY(done);
	// value(0) yields a default-constructed request if none arrived, so a lost request fails the
	// comparison instead of crashing.
	QCOMPARE(server.requests().value(0).formFields(), fields);
}

QTEST_GUILESS_MAIN(HttpFormTest)
#include "tst_HttpForm.moc"
