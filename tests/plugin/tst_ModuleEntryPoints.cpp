// QtTest pulls in the compiler's intrinsics, which must come before libobs's SIMD aliases.
#include <QtTest>

#include <core/Log.hpp>
#include <plugin/ModuleEntry.hpp>
#include <plugin/ModuleState.hpp>
#include <tests/fixtures/ObsFixture.hpp>

#include <obs-module.h>

#include <memory>

// The entry points linked into this test are driven with a module record that libobs made for the real module
// file, so the locale lookup resolves the module's own data folder.
class ModuleEntryPointsTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void initTestCase();
	void cleanupTestCase();

	void logHelpersWriteOneLineWithPrefix_data();
	void logHelpersWriteOneLineWithPrefix();
	void reportsTheApiVersionOfItsHeaders();
	void describesItself();
	void textLookupFindsTranslations();
	void textLookupReturnsTheGivenPointerForMissingKeys();
	void textLookupAfterFreeReturnsKeys();
	void settingTheLocaleTwiceReplacesTheLookup();
	void exitEventStopsDeferredWork();
	void hostLoadsAndUnloadsTheModuleFile();

private:
	// Owns the libobs host for the whole run; resetting it in cleanupTestCase tears the host down
	// after every test has finished.
	std::unique_ptr<vrx::testing::ObsInstance> obs_;
	// Stays null until initTestCase opens the module file, and is cleared again once the host has
	// shut down and no longer owns it.
	obs_module_t *module_ = nullptr;
};

void ModuleEntryPointsTest::initTestCase()
{
	obs_ = std::make_unique<vrx::testing::ObsInstance>();
	// On failure the host's collected log lines are joined into the message, so the reason startup
	// failed shows in the test output.
	QVERIFY2(obs_->started(), qPrintable(obs_->logLines().join(u"\n")));
	const QByteArray dataPath = QByteArray(VRX_SOURCE_DIR) + "/data";
	QCOMPARE(obs_open_module(&module_, VRX_MODULE_FILE, dataPath.constData()), MODULE_SUCCESS);
	// Must run before any locale or text test, since those read the module record set here.
	obs_module_set_pointer(module_);
}

void ModuleEntryPointsTest::cleanupTestCase()
{
	// Drops whatever lookup the last locale test left behind before the host is destroyed.
	obs_module_free_locale();
	obs_.reset();
}

void ModuleEntryPointsTest::logHelpersWriteOneLineWithPrefix_data()
{
	QTest::addColumn<int>("level");
	QTest::addColumn<QString>("message");
	QTest::newRow("error") << int(LOG_ERROR) << QStringLiteral("plain text");
	// The message is passed through as text, so printf-style specifiers must appear unchanged in
	// the log.
	QTest::newRow("warning") << int(LOG_WARNING) << QStringLiteral("50% of %s and %n stay literal");
	// Checks that non-ASCII characters, including one outside the Basic Multilingual Plane,
	// survive the round trip into the log.
	QTest::newRow("info") << int(LOG_INFO) << QStringLiteral("Umlaut \u00fc and emoji \U0001F600");
}

void ModuleEntryPointsTest::logHelpersWriteOneLineWithPrefix()
{
	QFETCH(int, level);
	QFETCH(QString, message);
	obs_->clearLog();
	if (level == LOG_ERROR) {
		vrx::logError(message);
	} else if (level == LOG_WARNING) {
		vrx::logWarning(message);
	} else {
		vrx::logInfo(message);
	}
	// Each expected line starts with the numeric level, e.g. LOG_WARNING gives "200 [VRX
	// Ruzerevorov] 50% of %s and %n stay literal".
	QCOMPARE(obs_->logLines(), QStringList{QStringLiteral("%1 [VRX Ruzerevorov] %2").arg(level).arg(message)});
}

void ModuleEntryPointsTest::reportsTheApiVersionOfItsHeaders()
{
	QCOMPARE(obs_module_ver(), uint32_t(LIBOBS_API_VER));
	// A module that claims to be newer than the host is refused by it.
	QVERIFY(obs_module_ver() <= obs_get_version());
}

void ModuleEntryPointsTest::describesItself()
{
	QCOMPARE(QString::fromUtf8(obs_module_description()), QStringLiteral("VRX Ruzerevorov"));
}

void ModuleEntryPointsTest::textLookupFindsTranslations()
{
	obs_module_set_locale("en-US");
	QCOMPARE(QString::fromUtf8(obs_module_text("VRX.ModuleName")), QStringLiteral("VRX Ruzerevorov"));
	const char *out = nullptr;
	QVERIFY(obs_module_get_string("VRX.ModuleName", &out));
	QCOMPARE(QString::fromUtf8(out), QStringLiteral("VRX Ruzerevorov"));
}

void ModuleEntryPointsTest::textLookupReturnsTheGivenPointerForMissingKeys()
{
	obs_module_set_locale("en-US");
	static const char key[] = "VRX.NoSuchKey";
	// With no matching entry the lookup hands back the key text itself.
	QCOMPARE(obs_module_text(key), key);
	const char *out = nullptr;
	QVERIFY(!obs_module_get_string(key, &out));
}

void ModuleEntryPointsTest::textLookupAfterFreeReturnsKeys()
{
	obs_module_set_locale("en-US");
	// Freeing right after loading leaves no lookup, so known keys fall back to themselves too.
	obs_module_free_locale();
	static const char key[] = "VRX.ModuleName";
	QCOMPARE(obs_module_text(key), key);
}

void ModuleEntryPointsTest::settingTheLocaleTwiceReplacesTheLookup()
{
	// A second call must destroy the first lookup (the leak checker sees one that is dropped) and keep working.
	obs_module_set_locale("en-US");
	obs_module_set_locale("de-DE");
	// The expected text matches the en-US value, so the de-DE lookup yields the same module name.
	QCOMPARE(QString::fromUtf8(obs_module_text("VRX.ModuleName")), QStringLiteral("VRX Ruzerevorov"));
}

void ModuleEntryPointsTest::exitEventStopsDeferredWork()
{
	// Starts from a default-constructed state so flags set by other code or tests cannot decide
	// the result.
	vrx::moduleState() = {};
	QVERIFY(vrx::moduleMayAct());
	// Finishing loading records the flag but must not yet block work; only the exit event does.
	vrx::handleFrontendEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING, nullptr);
	QVERIFY(vrx::moduleState().finishedLoading);
	QVERIFY(vrx::moduleMayAct());
	vrx::handleFrontendEvent(OBS_FRONTEND_EVENT_EXIT, nullptr);
	QVERIFY(!vrx::moduleMayAct());
	// Restores the default state for whatever runs after this test.
	vrx::moduleState() = {};
}

void ModuleEntryPointsTest::hostLoadsAndUnloadsTheModuleFile()
{
	obs_->clearLog();
	QVERIFY(obs_init_module(module_));
	// 300 is the value of LOG_INFO, so both loading and unloading are expected at info level.
	QVERIFY(obs_->logContains(QStringLiteral("300 [VRX Ruzerevorov] Loaded")));
	obs_->shutdown();
	QVERIFY(obs_->logContains(QStringLiteral("300 [VRX Ruzerevorov] Unloading")));
	// Shutting down the host frees the module record, so the pointer must not be used again.
	module_ = nullptr;
}

QTEST_GUILESS_MAIN(ModuleEntryPointsTest)
#include "tst_ModuleEntryPoints.moc"
