/*
 * Checks parseOAuthClientJson, which turns the text in an id field and a secret field into a
 * client id and secret. JSON pasted into either field is read from an "installed" or "web"
 * wrapper, or from a bare object, and the values it holds replace those of the other field. Text
 * that is not such JSON is taken as plain values and trimmed. The result also says whether JSON
 * was found, and whether a plain secret was dropped for going over 2560 UTF-8 bytes.
 */
#include <ui/target-editor/OAuthClientJson.hpp>

#include <QTest>

using vrx::OAuthClientJsonResult;
using vrx::parseOAuthClientJson;

class OAuthClientJsonTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void readsPastedClients_data();
	void readsPastedClients();
};

void OAuthClientJsonTest::readsPastedClients_data()
{
	QTest::addColumn<QString>("idText");
	QTest::addColumn<QString>("secretText");
	QTest::addColumn<QString>("clientId");
	QTest::addColumn<QString>("clientSecret");
	QTest::addColumn<bool>("jsonDetected");
	QTest::addColumn<bool>("secretTooLarge");

	// The id has spaces inside the JSON string, and the expected id shows they are trimmed.
	const QString installed = QString::fromUtf8(
		R"json({"installed":{"client_id":" id-1.apps.googleusercontent.com ","client_secret":"GOCSPX-one",
		"redirect_uris":["http://localhost"]}})json");
	const QString web = QStringLiteral(
		R"json({"web":{"client_id":"id-2.apps.googleusercontent.com","client_secret":"GOCSPX-two"}})json");
	const QString bare = QStringLiteral(R"json({"client_id":"id-3","client_secret":"GOCSPX-three"})json");

	QTest::newRow("installed download in the id field")
		<< installed << QString() << QStringLiteral("id-1.apps.googleusercontent.com")
		<< QStringLiteral("GOCSPX-one") << true << false;
	// JSON with a client_id in the secret field replaces the id typed into the other field.
	QTest::newRow("web download in the secret field replaces the typed id")
		<< QStringLiteral("typed-id") << web << QStringLiteral("id-2.apps.googleusercontent.com")
		<< QStringLiteral("GOCSPX-two") << true << false;
	QTest::newRow("bare object") << bare << QStringLiteral("old") << QStringLiteral("id-3")
				     << QStringLiteral("GOCSPX-three") << true << false;
	// JSON holding only client_secret still counts as detected. The typed id is kept, trimmed.
	QTest::newRow("secret only, the typed id stays")
		<< QStringLiteral(" typed-id ") << QStringLiteral(R"json({"client_secret":"s"})json")
		<< QStringLiteral("typed-id") << QStringLiteral("s") << true << false;
	// Valid JSON without client values is not detected, and its whole text becomes the secret.
	QTest::newRow("json without client values is a plain secret")
		<< QStringLiteral("typed-id") << QStringLiteral(R"json({"other":1})json") << QStringLiteral("typed-id")
		<< QStringLiteral(R"json({"other":1})json") << false << false;
	// Text that fails to parse goes through unchanged as plain values.
	QTest::newRow("broken json is a plain text")
		<< QStringLiteral("{ not json") << QStringLiteral("secret") << QStringLiteral("{ not json")
		<< QStringLiteral("secret") << false << false;
	QTest::newRow("plain values are trimmed") << QStringLiteral("  id  ") << QStringLiteral("\tsecret \n")
						  << QStringLiteral("id") << QStringLiteral("secret") << false << false;
	// Boundary of the limit: 2560 bytes are kept, and one more byte empties the secret and sets
	// secretTooLarge while the id stays.
	QTest::newRow("2560 bytes are kept") << QStringLiteral("id") << QString(2560, u'x') << QStringLiteral("id")
					     << QString(2560, u'x') << false << false;
	QTest::newRow("2561 bytes are dropped")
		<< QStringLiteral("id") << QString(2561, u'x') << QStringLiteral("id") << QString() << false << true;
	// Counted in UTF-8: 1280 two-byte letters are 2560 bytes, one more ASCII letter tips it over.
	QTest::newRow("2561 UTF-8 bytes in fewer characters")
		<< QStringLiteral("id") << QString(1280, QChar(0x00e9)) + u'x' << QStringLiteral("id") << QString()
		<< false << true;
	// The size limit does not apply to a secret read from JSON: a 3000-character secret is taken
	// in full.
	QTest::newRow("a large secret inside json is taken")
		<< QStringLiteral(R"json({"client_id":"id","client_secret":")json") + QString(3000, u's') +
			   QStringLiteral(R"json("})json")
		<< QString() << QStringLiteral("id") << QString(3000, u's') << true << false;
}

void OAuthClientJsonTest::readsPastedClients()
{
	QFETCH(QString, idText);
	QFETCH(QString, secretText);
	QFETCH(QString, clientId);
	QFETCH(QString, clientSecret);
	QFETCH(bool, jsonDetected);
	QFETCH(bool, secretTooLarge);

	// Both fields are passed together because JSON in one can fill the other.
	const OAuthClientJsonResult result = parseOAuthClientJson(idText, secretText);
	QCOMPARE(result.clientId, clientId);
	QCOMPARE(result.clientSecret, clientSecret);
	QCOMPARE(result.jsonDetected, jsonDetected);
	QCOMPARE(result.secretTooLarge, secretTooLarge);
}

// Runs without a GUI application, since no widget is used.
QTEST_GUILESS_MAIN(OAuthClientJsonTest)
#include "tst_OAuthClientJson.moc"
