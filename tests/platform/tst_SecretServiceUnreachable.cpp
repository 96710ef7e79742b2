// Without a session bus to reach, every call fails at once with a message, and nothing is stored elsewhere.

#include <core/CredentialStore.hpp>
#include <platform/PlatformServices.hpp>

#include <QtTest>

using namespace vrx;
using namespace Qt::StringLiterals;

class SecretServiceUnreachableTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void initTestCase();
	void failsWithTheReasonAndStoresNothing_data();
	void failsWithTheReasonAndStoresNothing();

private:
	// Lives as long as the test object, so the scan at the end of each row also sees files left by
	// an earlier row.
	QTemporaryDir home_;
};

void SecretServiceUnreachableTest::initTestCase()
{
	QVERIFY(home_.isValid());
	// Where a fallback would put a file; nothing may appear here.
	qputenv("HOME", home_.path().toUtf8());
	qputenv("XDG_DATA_HOME", home_.filePath(u"data"_s).toUtf8());
	qputenv("XDG_CONFIG_HOME", home_.filePath(u"config"_s).toUtf8());
	// The runtime directory also points into the scanned folder.
	qputenv("XDG_RUNTIME_DIR", home_.path().toUtf8());
	qunsetenv("DISPLAY");
	// As the module does at load.
	vrx::installPlatformServices();
}

void SecretServiceUnreachableTest::failsWithTheReasonAndStoresNothing_data()
{
	QTest::addColumn<QByteArray>("busAddress"); // empty: no address at all

	QTest::newRow("bus address of a missing socket") << QByteArray("unix:path=/nonexistent/vrx-bus");
	QTest::newRow("no session bus") << QByteArray();
}

void SecretServiceUnreachableTest::failsWithTheReasonAndStoresNothing()
{
	QFETCH(QByteArray, busAddress);
	// The empty row removes the variable entirely rather than setting it to an empty address.
	if (busAddress.isEmpty()) {
		qunsetenv("DBUS_SESSION_BUS_ADDRESS");
	} else {
		qputenv("DBUS_SESSION_BUS_ADDRESS", busAddress);
	}

	const QString reference = streamKeyCredentialRef(u"t1"_s);
	const QString prefix = u"The Secret Service is not available: "_s;
	QString error;
	QVERIFY(!writeCredential(reference, u"secret"_s, &error));
	// The message must carry a reason after the prefix, not the prefix alone.
	QVERIFY2(error.startsWith(prefix) && error.size() > prefix.size(), qPrintable(error));

	QString value = u"stale"_s;
	// Cleared before each call so each check sees only that call's message.
	error.clear();
	QCOMPARE(readCredential(reference, &value, &error), CredentialReadStatus::Failed);
	QVERIFY2(error.startsWith(prefix) && error.size() > prefix.size(), qPrintable(error));
	QVERIFY(value.isEmpty());

	error.clear();
	QVERIFY(!deleteCredential(reference, &error));
	QVERIFY2(error.startsWith(prefix) && error.size() > prefix.size(), qPrintable(error));

	// Subdirectories are included, so files under the data and config folders count too; the
	// failure message names the first file found.
	QDirIterator files(home_.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
	QVERIFY2(!files.hasNext(), qPrintable(files.hasNext() ? files.next() : QString()));
}

QTEST_GUILESS_MAIN(SecretServiceUnreachableTest)
#include "tst_SecretServiceUnreachable.moc"
