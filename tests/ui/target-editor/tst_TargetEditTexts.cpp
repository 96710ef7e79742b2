// The locale file is read by libobs's own text lookup, as the host reads it, so that a value the host would cut
// short (an unescaped double quote) shows up here.
#include <tests/fixtures/ModuleTextStandIn.hpp>
#include <ui/target-editor/TargetEditTexts.hpp>

#include <util/text-lookup.h>

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

using vrx::ModuleText;

class TargetEditTextsTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void cleanup();
	void localeFileHoldsEveryTextAsTheCodeDoes();
	void localeFileHoldsNoOtherKeys();
	void usesTheTranslationOrFallsBackToEnglish_data();
	void usesTheTranslationOrFallsBackToEnglish();
};

namespace {

const QString kLocaleFile = QStringLiteral(VRX_SOURCE_DIR "/data/locale/en-US.ini");

} // namespace

void TargetEditTextsTest::cleanup()
{
	// Runs after every test function, even one that fails before its own reset, so no later test
	// calls a lookup whose captured values are gone.
	vrx::testing::setModuleTextLookup({});
}

void TargetEditTextsTest::localeFileHoldsEveryTextAsTheCodeDoes()
{
	lookup_t *lookup = text_lookup_create(qPrintable(kLocaleFile));
	QVERIFY(lookup);
	const QList<ModuleText> &texts = vrx::allModuleTexts();
	// The count is fixed here, so a text added to or removed from the code fails this test until
	// the number is changed to match.
	QCOMPARE(texts.size(), 125 + 4);
	for (const ModuleText &text : texts) {
		const char *value = nullptr;
		// The key is the failure message, so a text missing from the locale file is named in the
		// report.
		QVERIFY2(text_lookup_getstr(lookup, text.key, &value), text.key);
		QCOMPARE(QString::fromUtf8(value), QString::fromUtf8(text.english));
	}

	// The dialog reads them through the module's lookup.
	vrx::testing::setModuleTextLookup([lookup](const char *key) {
		const char *value = nullptr;
		return text_lookup_getstr(lookup, key, &value) ? value : nullptr;
	});
	// This compares what the dialog's own accessor returns while the module lookup reads the file.
	QCOMPARE(vrx::targetEditText(vrx::EditText::YouTubeLegalLinks),
		 QString::fromUtf8(vrx::EditText::YouTubeLegalLinks.english));
	// Reset before the lookup is destroyed, so no installed lookup keeps a freed pointer.
	vrx::testing::setModuleTextLookup({});
	text_lookup_destroy(lookup);
}

void TargetEditTextsTest::localeFileHoldsNoOtherKeys()
{
	QFile file(kLocaleFile);
	QVERIFY(file.open(QIODevice::ReadOnly));
	// The known set is seeded with the one file key that is not a module text; a key the code
	// lists twice fails below.
	QSet<QString> known = {QStringLiteral("VRX.ModuleName")};
	for (const ModuleText &text : vrx::allModuleTexts()) {
		QVERIFY2(!known.contains(QString::fromUtf8(text.key)), text.key);
		known.insert(QString::fromUtf8(text.key));
	}
	// A line counts as an entry only when at least one character comes before its first '='; blank
	// and other lines are skipped.
	const QRegularExpression entry(QStringLiteral("^([^=]+)="));
	int entries = 0;
	for (const QByteArray &line : file.readAll().split('\n')) {
		const QRegularExpressionMatch match = entry.match(QString::fromUtf8(line));
		if (match.hasMatch()) {
			QVERIFY2(known.contains(match.captured(1)), qPrintable(match.captured(1)));
			++entries;
		}
	}
	// The entry count must equal the known keys, so every known key needs its own line in the
	// file.
	QCOMPARE(entries, known.size());
}

void TargetEditTextsTest::usesTheTranslationOrFallsBackToEnglish_data()
{
	QTest::addColumn<QByteArray>("answer");
	QTest::addColumn<bool>("answers");
	QTest::addColumn<QString>("expected");

	// The answer is UTF-8 bytes, and the expected value shows it decoded as UTF-8.
	QTest::newRow("translation") << QByteArray("Ziel bearbeiten \xe2\x9c\x93") << true
				     << QStringLiteral("Ziel bearbeiten \u2713");
	QTest::newRow("no text") << QByteArray() << false << QStringLiteral("Edit Destination");
	// Both an empty answer and one that only echoes the key fall back to English, as no answer
	// does.
	QTest::newRow("empty text") << QByteArray("") << true << QStringLiteral("Edit Destination");
	QTest::newRow("the key itself") << QByteArray("TargetEdit.Title") << true << QStringLiteral("Edit Destination");
}

void TargetEditTextsTest::usesTheTranslationOrFallsBackToEnglish()
{
	QFETCH(QByteArray, answer);
	QFETCH(bool, answers);
	QFETCH(QString, expected);

	QByteArray asked;
	vrx::testing::setModuleTextLookup([&](const char *key) -> const char * {
		asked = key;
		return answers ? answer.constData() : nullptr;
	});
	QCOMPARE(vrx::targetEditText(vrx::EditText::Title), expected);
	// Each row also checks that the lookup was asked for the title's key.
	QCOMPARE(asked, QByteArray("TargetEdit.Title"));
}

QTEST_GUILESS_MAIN(TargetEditTextsTest)
#include "tst_TargetEditTexts.moc"
