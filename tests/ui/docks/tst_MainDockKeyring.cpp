// QtTest pulls in the compiler's intrinsics, which must come before libobs's SIMD aliases.
#include <QtTest>

#include <tests/engine/EngineTestSupport.hpp>
#include <tests/ui/docks/DockTestSupport.hpp>

#include <ui/docks/MainDock.hpp>

#include <core/CredentialStore.hpp>

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

using namespace vrx;
using namespace vrx::testing;
using namespace Qt::StringLiterals;

// A target added through the main dock's dialog reaches the profile's settings file without its key, and its key
// the system's Secret Service (a private throw-away keyring here), as in the host.
class MainDockKeyringTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void initTestCase();
	void cleanupTestCase();
	void addedTargetIsSavedWithItsKeyInTheKeyring();

private:
	std::unique_ptr<ObsInstance> obs_;
};

void MainDockKeyringTest::initTestCase()
{
	obs_ = startObsShowing(Qt::green);
	QVERIFY2(obs_->started(), qPrintable(obs_->startError()));
}

void MainDockKeyringTest::cleanupTestCase()
{
	stopObs(*obs_);
}

void MainDockKeyringTest::addedTargetIsSavedWithItsKeyInTheKeyring()
{
	QTemporaryDir profile;
	QVERIFY(profile.isValid());
	FakeClock clock;
	QString id;
	{
		StreamingManager streaming(profile.path());
		QWidget window;
		auto *dock = new MainDock(&streaming.manager, std::make_unique<FakeHostStreamControl>(),
					  clock.function(), &window);
		Q_UNUSED(dock);
		window.show();
		ModalAnswerer answerer([](TargetEditDialog &dialog) {
			typeManualTarget(dialog, u"Keyring target"_s, u"rtmp://127.0.0.1:9/live"_s, u"secret-key-42"_s);
			return true;
		});
		dock->addTarget();
		QCOMPARE(answerer.dialogs, 1);
		QVERIFY(answerer.boxes.isEmpty());
		QCOMPARE(streaming.manager.targets().size(), 1);
		id = streaming.manager.targets().first().id;
	}
	QFile settings(profile.filePath(u"vrx-ruzerevorov.json"_s));
	QVERIFY(settings.open(QIODevice::ReadOnly));
	const QByteArray saved = settings.readAll();
	QVERIFY2(saved.contains("\"Keyring target\""), saved.constData());
	QVERIFY2(saved.contains(id.toUtf8()), saved.constData());
	QVERIFY(!saved.contains("secret-key-42"));

	const QString reference = u"VRX Ruzerevorov/stream-key/"_s + id;
	QString key;
	QString error;
	QCOMPARE(readCredential(reference, &key, &error), CredentialReadStatus::Found);
	QCOMPARE(key, u"secret-key-42"_s);

	// The next start of the host finds the target, which reads its key from the keyring when it starts.
	StreamingManager again(profile.path());
	QCOMPARE(again.manager.targets().size(), 1);
	QCOMPARE(again.manager.targets().first().authCredentialRef, reference);
	QVERIFY(deleteCredential(reference));
}

QTEST_MAIN(MainDockKeyringTest)
#include "tst_MainDockKeyring.moc"
