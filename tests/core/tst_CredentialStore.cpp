/*
 * Exercises the credential store's reference builders and its read, write, delete and rollback
 * functions against a FakeCredentialBackend. Building that object installs it as the store the
 * functions use, and destroying it puts back the store it replaced. Each test plants secrets with
 * put and may arm failOn for one operation and reference. It then calls the module's functions and
 * checks the returned status, the error text, the stored bytes and the list of backend calls, in
 * order. init clears the captured log before every test, so the rollback tests can count the
 * warnings they produce.
 */
#include <core/CredentialStore.hpp>
#include <tests/fixtures/FakeCredentialBackend.hpp>
#include <tests/fixtures/LogCapture.hpp>

#include <QtTest>

using namespace vrx;
using namespace Qt::StringLiterals;
using vrx::testing::FakeCredentialBackend;
using Operation = FakeCredentialBackend::Operation;
using Call = FakeCredentialBackend::Call;

namespace {

// Compared exactly against the error text, so any change to the wording fails these tests.
const QString kEmptyReference = QStringLiteral("Credential reference is empty.");

// Exact message writeCredential gives for an oversized value; bytes is the UTF-8 length, for
// example 2561 for 2561 ASCII characters.
QString tooLarge(int bytes)
{
	return QStringLiteral("Credential value is too large for Windows Credential Manager (%1 bytes, max 2560).")
		.arg(bytes);
}

// Warning expected when putting back a previous value fails. The two-argument arg substitutes both
// values in one pass, so a "%1" inside the reference is not filled in a second time.
QString restoreWarning(const QString &reference, const QString &error)
{
	return QStringLiteral("Failed to restore VRX credential %1 after settings save failure: %2")
		.arg(reference, error);
}

// Warning expected when a record that had no earlier value is undone and deleting the newly
// written credential fails.
QString removeWarning(const QString &reference, const QString &error)
{
	return QStringLiteral("Failed to remove newly written VRX credential %1 after settings save failure: %2")
		.arg(reference, error);
}

// Sets only the reference and the target value, leaving previousValue, hadPrevious and written at
// their defaults for storeSecretWithRollback to fill in.
CredentialRollback pending(const QString &reference, const QString &value)
{
	CredentialRollback record;
	record.reference = reference;
	record.value = value;
	return record;
}

} // namespace

namespace vrx::testing {

// Found by QCOMPARE through argument-dependent lookup, so that a failing comparison names the calls.
char *toString(const FakeCredentialBackend::Call &call)
{
	// Indexed by the operation's integer value, so this assumes Read, Write and Delete convert to
	// 0, 1 and 2.
	static const char *const kOperations[] = {"read", "write", "delete"};
	// QTest::toString returns a new[] buffer, which QTest frees after printing the failure.
	return QTest::toString(
		QStringLiteral("%1 %2").arg(QLatin1StringView(kOperations[int(call.operation)]), call.reference));
}

} // namespace vrx::testing

// Lets both enums be used as data-table columns with QTest::addColumn and QFETCH.
Q_DECLARE_METATYPE(CredentialReadStatus)
Q_DECLARE_METATYPE(Operation)

class CredentialStoreTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void init();

	void buildsTheModulesOwnReferences_data();
	void buildsTheModulesOwnReferences();
	void tellsManagedReferencesFromForeignOnes_data();
	void tellsManagedReferencesFromForeignOnes();

	void blankReferenceNeverReachesTheStore_data();
	void blankReferenceNeverReachesTheStore();
	void withoutAStoreEveryCallFailsAndASavedOneIsPutBack();
	void limitsSecretsToTheirUtf8Bytes_data();
	void limitsSecretsToTheirUtf8Bytes();
	void readsFoundMissingAndFailedCredentials_data();
	void readsFoundMissingAndFailedCredentials();
	void writesUnderTheUntrimmedReference_data();
	void writesUnderTheUntrimmedReference();
	void deleteSucceedsWhenNothingRemains_data();
	void deleteSucceedsWhenNothingRemains();

	void storesOnlyChangedSecretsAndRemembersWhatWasThere();
	void undoesEarlierWritesWhenALaterStepFails_data();
	void undoesEarlierWritesWhenALaterStepFails();
	void undoReturnsASharedReferenceToItsValueBeforeTheSave();
	void undoWarnsAndGoesOnWhenAStepFails_data();
	void undoWarnsAndGoesOnWhenAStepFails();
};

void CredentialStoreTest::init()
{
	// The rollback tests count every captured entry, so entries left by an earlier test would
	// break them.
	vrx::testing::clearCapturedLog();
}

void CredentialStoreTest::buildsTheModulesOwnReferences_data()
{
	QTest::addColumn<QString>("reference");
	QTest::addColumn<QString>("expected");

	const QString id = QStringLiteral("4f0c2d9e-6b1a-4c3e-9f7d-2a8b5c6d7e8f");
	const QString spaced = QStringLiteral(" id with spaces ");
	QTest::newRow("stream key") << streamKeyCredentialRef(id) << u"VRX Ruzerevorov/stream-key/"_s + id;
	QTest::newRow("client secret") << oauthClientSecretCredentialRef(id)
				       << u"VRX Ruzerevorov/oauth-client-secret/"_s + id;
	QTest::newRow("refresh token") << oauthRefreshTokenCredentialRef(id)
				       << u"VRX Ruzerevorov/oauth-refresh-token/"_s + id;
	// The id is appended exactly as given, with its leading and trailing spaces kept.
	QTest::newRow("id kept untrimmed")
		<< streamKeyCredentialRef(spaced) << u"VRX Ruzerevorov/stream-key/ id with spaces "_s;
}

void CredentialStoreTest::buildsTheModulesOwnReferences()
{
	QFETCH(QString, reference);
	QFETCH(QString, expected);
	QCOMPARE(reference, expected);
	// Every built reference must also be recognised as managed.
	QVERIFY(isManagedCredentialRef(reference));
}

void CredentialStoreTest::tellsManagedReferencesFromForeignOnes_data()
{
	QTest::addColumn<QString>("reference");
	QTest::addColumn<bool>("managed");

	// For each prefix the rows show that the bare prefix is not managed, that whitespace around
	// the reference is ignored, that trimming still leaves a bare prefix unmanaged, and that
	// matching is case sensitive.
	const QStringList prefixes{u"VRX Ruzerevorov/stream-key/"_s, u"VRX Ruzerevorov/oauth-client-secret/"_s,
				   u"VRX Ruzerevorov/oauth-refresh-token/"_s};
	for (const QString &prefix : prefixes) {
		// Takes the part between the first two slashes, for example "stream-key", to name the
		// rows.
		const QByteArray kind = prefix.section(u'/', 1, 1).toUtf8();
		QTest::addRow("%s: bare prefix", kind.constData()) << prefix << false;
		QTest::addRow("%s: one more character", kind.constData()) << prefix + u"x"_s << true;
		QTest::addRow("%s: surrounded by spaces", kind.constData()) << u"  "_s + prefix + u"t1 \t"_s << true;
		QTest::addRow("%s: bare prefix in spaces", kind.constData()) << u"  "_s + prefix + u"   "_s << false;
		QTest::addRow("%s: lower case", kind.constData()) << (prefix + u"t1"_s).toLower() << false;
	}
	QTest::newRow("empty") << QString() << false;
	QTest::newRow("blank") << u" \t "_s << false;
	QTest::newRow("another program's") << u"git:https://example.net"_s << false;
	// A kind outside the three known ones is not managed, and the prefix must open the reference
	// rather than appear inside it.
	QTest::newRow("unknown kind") << u"VRX Ruzerevorov/api-token/t1"_s << false;
	QTest::newRow("prefix inside") << u"x VRX Ruzerevorov/stream-key/t1"_s << false;
}

void CredentialStoreTest::tellsManagedReferencesFromForeignOnes()
{
	QFETCH(QString, reference);
	QFETCH(bool, managed);
	QCOMPARE(isManagedCredentialRef(reference), managed);
}

void CredentialStoreTest::blankReferenceNeverReachesTheStore_data()
{
	QTest::addColumn<QString>("reference");
	QTest::newRow("empty") << QString();
	QTest::newRow("spaces") << u"   "_s;
	QTest::newRow("tabs and line breaks") << u"\t\r\n "_s;
}

void CredentialStoreTest::blankReferenceNeverReachesTheStore()
{
	QFETCH(QString, reference);
	FakeCredentialBackend store;
	// A secret planted under the blank reference itself shows that the backend is never consulted,
	// even for a key that exists.
	store.put(reference, "kept");

	// Outputs are primed with "stale" so the checks prove that each function overwrites them.
	QString value = u"stale"_s;
	QString error;
	// A blank reference is reported as Failed rather than NotFound, and the value is cleared.
	QCOMPARE(readCredential(reference, &value, &error), CredentialReadStatus::Failed);
	QCOMPARE(error, kEmptyReference);
	QVERIFY(value.isEmpty());

	value = u"stale"_s;
	error.clear();
	QVERIFY(!readRequiredCredential(reference, &value, &error));
	QCOMPARE(error, kEmptyReference);
	QVERIFY(value.isEmpty());

	error.clear();
	QVERIFY(!writeCredential(reference, u"secret"_s, &error));
	QCOMPARE(error, kEmptyReference);

	// Deleting under a blank reference counts as success, since nothing can exist there, and it
	// clears a stale error.
	error = u"stale"_s;
	QVERIFY(deleteCredential(reference, &error));
	QVERIFY(error.isEmpty());

	// None of the four functions made a backend call.
	QVERIFY(store.calls().isEmpty());
	QCOMPARE(store.secret(reference), QByteArray("kept"));
}

// Until the module hands in the system's store nothing is read or written anywhere; a test's store that ends puts
// back the one it replaced.
void CredentialStoreTest::withoutAStoreEveryCallFailsAndASavedOneIsPutBack()
{
	const QString missing = u"No credential store is available."_s;
	const QString reference = streamKeyCredentialRef(u"t1"_s);
	FakeCredentialBackend outer;
	outer.put(reference, "outer");
	{
		FakeCredentialBackend inner;
		// Constructing inner installed it, so setCredentialBackend returns inner as the store it
		// replaces and leaves no store installed.
		QCOMPARE(setCredentialBackend(nullptr), &inner);
		QString value = u"stale"_s;
		QString error;
		QCOMPARE(readCredential(reference, &value, &error), CredentialReadStatus::Failed);
		QCOMPARE(error, missing);
		QVERIFY(value.isEmpty());
		error.clear();
		QVERIFY(!writeCredential(reference, u"secret"_s, &error));
		QCOMPARE(error, missing);
		error.clear();
		QVERIFY(!deleteCredential(reference, &error));
		QCOMPARE(error, missing);
		CredentialRollback record;
		record.reference = reference;
		record.value = u"new"_s;
		QList<CredentialRollback> records{record};
		// With no store, the rollback save fails at its first step, reading the existing value,
		// and its error carries the read prefix.
		QVERIFY(!storeSecretWithRollback(records, &error));
		QCOMPARE(error, u"Could not read the existing credential before update: "_s + missing);
		// inner was already uninstalled, so it saw no calls either.
		QVERIFY(inner.calls().isEmpty());
	}
	QString value;
	// Once inner is destroyed, outer is the store again. The two-argument overload leaves out the
	// error pointer.
	QCOMPARE(readCredential(reference, &value), CredentialReadStatus::Found);
	QCOMPARE(value, u"outer"_s);
	// outer saw only this one read, so nothing inside the block reached it.
	QCOMPARE(outer.calls(), (QList<Call>{{Operation::Read, reference}}));
}

void CredentialStoreTest::limitsSecretsToTheirUtf8Bytes_data()
{
	QTest::addColumn<QString>("secret");
	QTest::addColumn<int>("bytes");

	// In UTF-8 this character takes two bytes, the next one three, and the one after four; in a
	// QString the last is two UTF-16 units.
	const QString twoBytes = u"\u00fc"_s;
	const QString threeBytes = u"\u20ac"_s;
	const QString fourBytes = u"\U0001F511"_s;
	QTest::newRow("empty") << QString() << 0;
	QTest::newRow("2560 ASCII") << QString(2560, u'a') << 2560;
	QTest::newRow("2561 ASCII") << QString(2561, u'a') << 2561;
	QTest::newRow("1280 two-byte") << twoBytes.repeated(1280) << 2560;
	// 1300 characters make 2600 bytes, which shows that the limit counts bytes rather than
	// characters.
	QTest::newRow("1300 two-byte, fewer than 2560 characters") << twoBytes.repeated(1300) << 2600;
	// 853 × 3 + 1 = 2560 bytes, exactly the limit; one more ASCII character makes 2561.
	QTest::newRow("853 three-byte and one ASCII") << threeBytes.repeated(853) + u"a"_s << 2560;
	QTest::newRow("853 three-byte and two ASCII") << threeBytes.repeated(853) + u"ab"_s << 2561;
	// 640 × 4 = 2560 bytes from 1280 UTF-16 units; 639 × 4 + 2 = 2558.
	QTest::newRow("640 four-byte") << fourBytes.repeated(640) << 2560;
	QTest::newRow("639 four-byte and one two-byte") << fourBytes.repeated(639) + twoBytes << 2558;
	QTest::newRow("640 four-byte and one ASCII") << fourBytes.repeated(640) + u"a"_s << 2561;
}

void CredentialStoreTest::limitsSecretsToTheirUtf8Bytes()
{
	QFETCH(QString, secret);
	QFETCH(int, bytes);
	// Checks the row's own byte count first, so a wrong row cannot pass unnoticed.
	QCOMPARE(secret.toUtf8().size(), bytes);
	QCOMPARE(maxCredentialBlobBytes(), 2560);

	FakeCredentialBackend store;
	const QString reference = streamKeyCredentialRef(u"t1"_s);
	QString error = u"stale"_s;
	// The limit is inclusive: 2560 bytes are accepted and 2561 are refused.
	const bool accepted = bytes <= 2560;
	QCOMPARE(writeCredential(reference, secret, &error), accepted);
	// An oversized value is refused before any backend call, so nothing is stored.
	if (!accepted) {
		QCOMPARE(error, tooLarge(bytes));
		QVERIFY(store.calls().isEmpty());
		QVERIFY(!store.contains(reference));
		return;
	}
	QVERIFY(error.isEmpty());
	QVERIFY(store.contains(reference));
	// The backend holds the UTF-8 bytes, and reading decodes them back to the same string.
	QCOMPARE(store.secret(reference), secret.toUtf8());

	QString value;
	QCOMPARE(readCredential(reference, &value, &error), CredentialReadStatus::Found);
	QCOMPARE(value, secret);
}

void CredentialStoreTest::readsFoundMissingAndFailedCredentials_data()
{
	QTest::addColumn<bool>("present");
	QTest::addColumn<QByteArray>("stored");
	QTest::addColumn<QString>("failure"); // empty: the read does not fail
	QTest::addColumn<CredentialReadStatus>("status");
	QTest::addColumn<QString>("value");
	QTest::addColumn<QString>("error");
	QTest::addColumn<QString>("requiredError");

	const QString denied = u"Access is denied."_s;
	// The stored bytes are the UTF-8 encoding of the expected value.
	QTest::newRow("found") << true << QByteArray("Schl\xc3\xbcssel \xe2\x82\xac") << QString()
			       << CredentialReadStatus::Found << u"Schl\u00fcssel \u20ac"_s << QString() << QString();
	// An empty blob is Found with an empty value, which is different from a missing credential.
	QTest::newRow("empty blob") << true << QByteArray() << QString() << CredentialReadStatus::Found << QString()
				    << QString() << QString();
	// A zero byte is kept, so the value is not cut short at a NUL.
	QTest::newRow("blob with a zero byte")
		<< true << QByteArray("a\0b", 3) << QString() << CredentialReadStatus::Found
		<< QStringView(u"a\0b", 3).toString() << QString() << QString();
	// A plain read reports NotFound with an empty error, while a required read turns this into a
	// failure with its own message.
	QTest::newRow("missing") << false << QByteArray() << QString() << CredentialReadStatus::NotFound << QString()
				 << QString() << u"Credential was not found."_s;
	// The backend's message is passed on unchanged by both reads, and the value is left empty.
	QTest::newRow("failing") << true << QByteArray("kept") << denied << CredentialReadStatus::Failed << QString()
				 << denied << denied;
}

void CredentialStoreTest::readsFoundMissingAndFailedCredentials()
{
	QFETCH(bool, present);
	QFETCH(QByteArray, stored);
	QFETCH(QString, failure);
	QFETCH(CredentialReadStatus, status);
	QFETCH(QString, value);
	QFETCH(QString, error);
	QFETCH(QString, requiredError);

	FakeCredentialBackend store;
	const QString reference = oauthRefreshTokenCredentialRef(u"t1"_s);
	if (present) {
		store.put(reference, stored);
	}
	if (!failure.isEmpty()) {
		// All three reads below expect this failure, so the armed failure stays in force for each
		// read of this reference in the test.
		store.failOn(Operation::Read, reference, 5, failure);
	}

	QString readValue = u"stale"_s;
	QString readError = u"stale"_s;
	QCOMPARE(readCredential(reference, &readValue, &readError), status);
	QCOMPARE(readValue, value);
	QCOMPARE(readError, error);
	QCOMPARE(readCredential(reference), status);

	readValue = u"stale"_s;
	readError = u"stale"_s;
	// A required read succeeds only when the credential is Found.
	QCOMPARE(readRequiredCredential(reference, &readValue, &readError), status == CredentialReadStatus::Found);
	QCOMPARE(readValue, value);
	QCOMPARE(readError, requiredError);

	// Each of the three calls makes exactly one backend read, with no caching and no retry.
	QCOMPARE(store.calls(), QList<Call>(3, Call{Operation::Read, reference}));
}

void CredentialStoreTest::writesUnderTheUntrimmedReference_data()
{
	QTest::addColumn<QString>("reference");
	QTest::addColumn<QString>("failure"); // empty: the write does not fail

	// The reference is used with its spaces, even though isManagedCredentialRef ignores them.
	QTest::newRow("managed in spaces") << u"  VRX Ruzerevorov/stream-key/t1 "_s << QString();
	QTest::newRow("foreign") << u"another/app"_s << QString();
	// The message contains "%" and place markers, to show that the backend's error is returned as
	// written rather than passed through arg.
	QTest::newRow("refused by the store")
		<< u" VRX Ruzerevorov/stream-key/t1"_s << u"The stub received bad data. 50% %1 %2"_s;
}

void CredentialStoreTest::writesUnderTheUntrimmedReference()
{
	QFETCH(QString, reference);
	QFETCH(QString, failure);

	FakeCredentialBackend store;
	const QString trimmed = reference.trimmed();
	store.put(reference, "old");
	if (!failure.isEmpty()) {
		store.failOn(Operation::Write, reference, 1783, failure);
	}

	QString error = u"stale"_s;
	QCOMPARE(writeCredential(reference, u"new \u00e9"_s, &error), failure.isEmpty());
	// On success the stale error is cleared; on failure it holds exactly the backend's message.
	QCOMPARE(error, failure);
	// A refused write leaves the old bytes in place.
	QCOMPARE(store.secret(reference), failure.isEmpty() ? QByteArray("new \xc3\xa9") : QByteArray("old"));
	// Only the reference as given exists, so nothing was written under its trimmed form.
	QCOMPARE(store.references(), QStringList{reference});
	QVERIFY(trimmed == reference || !store.contains(trimmed));
}

void CredentialStoreTest::deleteSucceedsWhenNothingRemains_data()
{
	QTest::addColumn<bool>("present");
	QTest::addColumn<QString>("failure"); // empty: the delete does not fail

	QTest::newRow("present") << true << QString();
	QTest::newRow("missing") << false << QString();
	// A backend failure is returned as the error, and the credential stays.
	QTest::newRow("failing") << true << u"Element not found in the vault."_s;
}

void CredentialStoreTest::deleteSucceedsWhenNothingRemains()
{
	QFETCH(bool, present);
	QFETCH(QString, failure);

	FakeCredentialBackend store;
	const QString reference = oauthClientSecretCredentialRef(u"t1"_s);
	const QString other = oauthClientSecretCredentialRef(u"t2"_s);
	store.put(other, "other");
	if (present) {
		store.put(reference, "secret");
	}
	if (!failure.isEmpty()) {
		store.failOn(Operation::Delete, reference, 5, failure);
	}

	QString error = u"stale"_s;
	// Deleting a credential that is not there still counts as success.
	QCOMPARE(deleteCredential(reference, &error), failure.isEmpty());
	QCOMPARE(error, failure);
	QCOMPARE(store.contains(reference), !failure.isEmpty());
	QCOMPARE(store.secret(other), QByteArray("other"));
	// Delete goes straight to the backend, without reading first.
	QCOMPARE(store.calls(), (QList<Call>{Call{Operation::Delete, reference}}));
}

// Each record is read and then written only when its value differs from the stored one, before the
// next record starts. The read fills previousValue and hadPrevious, and written is set only when a
// write happened.
void CredentialStoreTest::storesOnlyChangedSecretsAndRemembersWhatWasThere()
{
	FakeCredentialBackend store;
	const QString fresh = streamKeyCredentialRef(u"t1"_s);
	const QString changed = oauthClientSecretCredentialRef(u"t1"_s);
	const QString same = oauthRefreshTokenCredentialRef(u"t1"_s);
	store.put(changed, "old secret");
	// Stored as the UTF-8 encoding of the pending value, so the decoded strings match and no write
	// is needed.
	store.put(same, "token \xe2\x82\xac");

	QList<CredentialRollback> records{pending(fresh, u"key"_s), pending(changed, u"new secret"_s),
					  pending(same, u"token \u20ac"_s)};
	QString error = u"stale"_s;
	QVERIFY(storeSecretWithRollback(records, &error));
	QVERIFY(error.isEmpty());

	QCOMPARE(records[0].previousValue, QString());
	QVERIFY(!records[0].hadPrevious);
	QVERIFY(records[0].written);
	QCOMPARE(records[1].previousValue, u"old secret"_s);
	QVERIFY(records[1].hadPrevious);
	QVERIFY(records[1].written);
	QCOMPARE(records[2].previousValue, u"token \u20ac"_s);
	QVERIFY(records[2].hadPrevious);
	// The unchanged record keeps hadPrevious but has written false, so a later rollback leaves it
	// alone.
	QVERIFY(!records[2].written);

	QCOMPARE(store.secret(fresh), QByteArray("key"));
	QCOMPARE(store.secret(changed), QByteArray("new secret"));
	QCOMPARE(store.secret(same), QByteArray("token \xe2\x82\xac"));
	const QList<Call> expected{{Operation::Read, fresh},
				   {Operation::Write, fresh},
				   {Operation::Read, changed},
				   {Operation::Write, changed},
				   {Operation::Read, same}};
	QCOMPARE(store.calls(), expected);
	// A save that succeeds logs nothing.
	QVERIFY(vrx::testing::capturedLog().isEmpty());
}

void CredentialStoreTest::undoesEarlierWritesWhenALaterStepFails_data()
{
	QTest::addColumn<Operation>("failingStep");
	QTest::addColumn<bool>("firstExisted");
	QTest::addColumn<bool>("staleRecords"); // the list comes back from an earlier save with its state filled

	// The second record fails at either its read or its write, after the first record has been
	// written and before the third is reached.
	const QList<Operation> steps{Operation::Read, Operation::Write};
	for (const Operation step : steps) {
		const char *stepName = step == Operation::Read ? "read" : "write";
		QTest::addRow("%s fails, first existed", stepName) << step << true << false;
		QTest::addRow("%s fails, first was new", stepName) << step << false << false;
		QTest::addRow("%s fails, records reused", stepName) << step << true << true;
	}
}

void CredentialStoreTest::undoesEarlierWritesWhenALaterStepFails()
{
	QFETCH(Operation, failingStep);
	QFETCH(bool, firstExisted);
	QFETCH(bool, staleRecords);

	FakeCredentialBackend store;
	const QString first = streamKeyCredentialRef(u"t1"_s);
	const QString second = streamKeyCredentialRef(u"t2"_s);
	const QString third = streamKeyCredentialRef(u"t3"_s);
	if (firstExisted) {
		store.put(first, "first before");
	}
	store.put(second, "second before");
	store.put(third, "third before");
	const QString failure = u"The RPC server is unavailable."_s;
	store.failOn(failingStep, second, 1722, failure);

	QList<CredentialRollback> records{pending(first, u"first new"_s), pending(second, u"second new"_s),
					  pending(third, u"third new"_s)};
	// These fields simulate state left by an earlier save; the save must reset them per record
	// instead of trusting them.
	if (staleRecords) {
		for (CredentialRollback &record : records) {
			record.previousValue = u"from the earlier save"_s;
			record.hadPrevious = true;
			record.written = true;
		}
	}

	QString error;
	QVERIFY(!storeSecretWithRollback(records, &error));
	// A failed read gets the read prefix, while a failed write returns the backend's message
	// unchanged.
	QCOMPARE(error, failingStep == Operation::Read
				? u"Could not read the existing credential before update: "_s + failure
				: failure);

	// The first record is undone: its old value is written back when it existed, and it is deleted
	// when it was new.
	QCOMPARE(store.contains(first), firstExisted);
	QCOMPARE(store.secret(first), firstExisted ? QByteArray("first before") : QByteArray());
	QCOMPARE(store.secret(second), QByteArray("second before"));
	QCOMPARE(store.secret(third), QByteArray("third before"));
	// The third record is never even read.
	QVERIFY(store.callsFor(third).isEmpty());
	QList<Call> secondCalls{{Operation::Read, second}};
	if (failingStep == Operation::Write) {
		secondCalls.append({Operation::Write, second});
	}
	QCOMPARE(store.callsFor(second), secondCalls);
	// The last call on the first reference is its undo step.
	QCOMPARE(store.callsFor(first).last(), (Call{firstExisted ? Operation::Write : Operation::Delete, first}));
	// The stale written flags of the failed and unreached records are cleared, so a rollback would
	// not touch them.
	QVERIFY(!records[2].written);
	QVERIFY(!records[1].written);
	// An undo whose steps all succeed logs nothing.
	QVERIFY(vrx::testing::capturedLog().isEmpty());
}

void CredentialStoreTest::undoReturnsASharedReferenceToItsValueBeforeTheSave()
{
	FakeCredentialBackend store;
	const QString shared = streamKeyCredentialRef(u"t1"_s);
	const QString failing = streamKeyCredentialRef(u"t2"_s);
	const QString unchanged = streamKeyCredentialRef(u"t3"_s);
	store.put(shared, "before");
	store.put(unchanged, "same");
	store.failOn(Operation::Write, failing, 8, u"Not enough memory resources are available."_s);

	// Two records share one reference. The second reads "one", written by the first, as its
	// previous value, so the value from before the save comes back only if the undo runs from the
	// last record to the first.
	QList<CredentialRollback> records{pending(unchanged, u"same"_s), pending(shared, u"one"_s),
					  pending(shared, u"two"_s), pending(failing, u"x"_s)};
	// The error pointer is optional.
	QVERIFY(!storeSecretWithRollback(records));

	QCOMPARE(store.secret(shared), QByteArray("before"));
	QCOMPARE(store.secret(unchanged), QByteArray("same"));
	// The unchanged record was only read, so its undo did nothing either.
	QCOMPARE(store.callsFor(unchanged), (QList<Call>{Call{Operation::Read, unchanged}}));
	// The failing record's write was refused and it had no earlier value, so nothing is left under
	// it.
	QVERIFY(!store.contains(failing));
}

void CredentialStoreTest::undoWarnsAndGoesOnWhenAStepFails_data()
{
	QTest::addColumn<bool>("hadPrevious");
	QTest::addColumn<QString>("reference");

	QTest::newRow("restore fails") << true << streamKeyCredentialRef(u"t2"_s);
	QTest::newRow("removal fails") << false << streamKeyCredentialRef(u"t2"_s);
	// A reference with "%1 %2" checks that the warning keeps it intact.
	QTest::newRow("reference with place markers") << true << streamKeyCredentialRef(u"50%1 %2"_s);
}

void CredentialStoreTest::undoWarnsAndGoesOnWhenAStepFails()
{
	QFETCH(bool, hadPrevious);
	QFETCH(QString, reference);

	FakeCredentialBackend store;
	const QString first = oauthClientSecretCredentialRef(u"t1"_s);
	const QString skipped = oauthRefreshTokenCredentialRef(u"t1"_s);
	store.put(first, "first new");
	store.put(skipped, "untouched");
	store.put(reference, "failing new");
	const QString failure = u"The specified logon session does not exist. %1"_s;
	// Arms the undo step of the failing record: a write when it has a previous value, a delete
	// otherwise.
	store.failOn(hadPrevious ? Operation::Write : Operation::Delete, reference, 1312, failure);

	CredentialRollback restored = pending(first, u"first new"_s);
	restored.previousValue = u"first before"_s;
	restored.hadPrevious = true;
	restored.written = true;
	CredentialRollback notWritten = pending(skipped, u"untouched"_s);
	notWritten.hadPrevious = true;
	CredentialRollback failing = pending(reference, u"failing new"_s);
	failing.previousValue = u"failing before"_s;
	failing.hadPrevious = hadPrevious;
	failing.written = true;
	const QList<CredentialRollback> records{restored, notWritten, failing};

	// Takes the list as const, reads nothing, and goes on after the failing step.
	rollbackCredentials(records);

	const QString warning = hadPrevious ? restoreWarning(reference, failure) : removeWarning(reference, failure);
	// Exactly one warning, for the single failing step.
	QCOMPARE(vrx::testing::capturedLog().size(), 1);
	// On a mismatch, the first captured message is shown.
	QVERIFY2(vrx::testing::logContains(vrx::testing::LogLevel::Warning, warning),
		 qPrintable(vrx::testing::capturedLog().value(0).message));
	QCOMPARE(store.secret(first), QByteArray("first before"));
	QCOMPARE(store.secret(skipped), QByteArray("untouched"));
	// The failing undo leaves the newly written value in place.
	QCOMPARE(store.secret(reference), QByteArray("failing new"));
	// Records are undone from last to first, and the skipped record makes no call.
	const QList<Call> expected{{hadPrevious ? Operation::Write : Operation::Delete, reference},
				   {Operation::Write, first}};
	QCOMPARE(store.calls(), expected);
}

// Provides main with a QCoreApplication; the moc include is needed because the Q_OBJECT class is
// declared in this source file.
QTEST_GUILESS_MAIN(CredentialStoreTest)
#include "tst_CredentialStore.moc"
