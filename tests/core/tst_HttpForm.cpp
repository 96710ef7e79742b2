#include <core/HttpForm.hpp>
#include <tests/fixtures/FakeWebServer.hpp>

#include <QtTest>

using Fields = QList<QPair<QString, QString>>;

class HttpFormTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void valuesSurviveAFormReader_data();
	void valuesSurviveAFormReader();
};

void HttpFormTest::valuesSurviveAFormReader_data()
{
	QTest::addColumn<Fields>("fields");

	QTest::newRow("reserved characters") << Fields{{QStringLiteral("code"), QStringLiteral("4/0Ab+cd&e=f%20g h")}};
	QTest::newRow("several fields in order")
		<< Fields{{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
			  {QStringLiteral("client_secret"), QStringLiteral("a+b/c")},
			  {QStringLiteral("redirect_uri"), QStringLiteral("http://localhost:17371/callback?x=1#y")}};
	QTest::newRow("non-ASCII and empty") << Fields{{QStringLiteral("name"), QStringLiteral("\u914d\u4fe1 \u00e9")},
						       {QStringLiteral("empty"), QString()}};
	QTest::newRow("reserved characters in the name") << Fields{{QStringLiteral("a+b c"), QStringLiteral("1")}};
}

void HttpFormTest::valuesSurviveAFormReader()
{
	QFETCH(Fields, fields);

	const QByteArray encoded = vrx::encodeFormFields(fields);
	QCOMPARE(vrx::testing::decodeFormFields(encoded), fields);
	// Only unreserved characters, escapes and the separators of the form itself.
	for (const char byte : encoded) {
		QVERIFY2(QByteArrayView("-._~%=&").contains(byte) || QChar::fromLatin1(byte).isLetterOrNumber(),
			 encoded.constData());
	}
	QCOMPARE(encoded.count('&'), fields.size() - 1);
}

QTEST_GUILESS_MAIN(HttpFormTest)
#include "tst_HttpForm.moc"
