// Runs under tests/fixtures/with_secret_service.sh: its own session bus and an unlocked, throw-away GNOME keyring.

#include <core/CredentialStore.hpp>
#include <platform/PlatformServices.hpp>

#include <libsecret/secret.h>

#include <QtTest>

using namespace vrx;
using namespace Qt::StringLiterals;

namespace {

// What the keyring holds under a reference, looked up past the module's code: every item whose "reference"
// attribute matches, in any collection, with its secret.
QList<QByteArray> keyringItems(const QString &reference)
{
	// The GLib error convention expects the out-pointer to start as null; the same variable is
	// reused for the search below.
	GError *error = nullptr;
	// A session is opened so the search can load secret values. On failure a single sentinel entry
	// comes back instead of an empty list, so a check that expects no items fails and shows why.
	SecretService *service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
	if (!service) {
		qWarning("Secret Service: %s", error->message);
		g_error_free(error);
		return {{"<no service>"}};
	}
	const QByteArray name = reference.toUtf8();
	// The table has no destroy functions, so it only borrows the key and the UTF-8 bytes held by
	// name, which outlives the search.
	GHashTable *attributes = g_hash_table_new(g_str_hash, g_str_equal);
	g_hash_table_insert(attributes, const_cast<char *>("reference"), const_cast<char *>(name.constData()));
	// SECRET_SEARCH_ALL returns every matching item rather than the first, so a duplicate item
	// under one reference shows up as a second entry. LOAD_SECRETS lets secret_item_get_secret
	// return the value for unlocked items.
	GList *items = secret_service_search_sync(service, nullptr, attributes,
						  SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
						  nullptr, &error);
	g_hash_table_unref(attributes);
	QList<QByteArray> secrets;
	for (GList *entry = items; entry; entry = entry->next) {
		SecretValue *value = secret_item_get_secret(static_cast<SecretItem *>(entry->data));
		gsize length = 0;
		// A locked item yields no value, and its entry becomes the eight bytes of "<locked>",
		// which is the length given on the next line.
		const gchar *bytes = value ? secret_value_get(value, &length) : "<locked>";
		secrets.append(QByteArray(bytes, value ? qsizetype(length) : 8));
		if (value) {
			secret_value_unref(value);
		}
	}
	// Frees the list and drops the reference of each item it holds.
	g_list_free_full(items, g_object_unref);
	// A search error becomes an extra entry rather than an early return, so the comparison in the
	// test prints it.
	if (error) {
		secrets.append(QByteArray("<error> ") + error->message);
		g_error_free(error);
	}
	g_object_unref(service);
	return secrets;
}

} // namespace

// Each slot is one test, and each _data slot supplies the rows for the slot of the same name; the
// tests share the keyring and leave no item behind, apart from the locked row.
class SecretServiceBackendTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void initTestCase();
	void roundTripsSecretsThroughTheKeyring_data();
	void roundTripsSecretsThroughTheKeyring();
	void keepsOneItemPerExactReference();
	void missingCredentialIsNotFoundAndDeletesCleanly();
	void failsFastWithoutAnOpenDefaultKeyring_data();
	void failsFastWithoutAnOpenDefaultKeyring();
};

// As the module does at load.
void SecretServiceBackendTest::initTestCase()
{
	// Every credential call in the tests below runs after this, through the services it installs.
	installPlatformServices();
}

void SecretServiceBackendTest::roundTripsSecretsThroughTheKeyring_data()
{
	QTest::addColumn<QString>("reference");
	QTest::addColumn<QString>("secret");

	// Several rows share this reference; each row deletes its item at the end, so the next row
	// starts without one.
	const QString reference = streamKeyCredentialRef(u"t1"_s);
	QTest::newRow("ASCII") << reference << u"live_123456789_abcdefghijklmnopqrstuvwxyz"_s;
	// Checks that an empty secret still reads back as Found with an empty value, not as NotFound.
	QTest::newRow("empty") << reference << QString();
	QTest::newRow("multi-byte") << oauthClientSecretCredentialRef(u"t\u00e9"_s)
				    << u"Schl\u00fcssel \u20ac \U0001F511"_s;
	// Each euro sign is three UTF-8 bytes: 853 × 3 = 2559, plus one "a" makes 2560.
	QTest::newRow("2560 bytes") << oauthRefreshTokenCredentialRef(u"t1"_s) << u"\u20ac"_s.repeated(853) + u"a"_s;
	// The explicit length of 7 keeps the embedded zero and the characters after it: a, \n, b, \0,
	// c, \r, \n.
	QTest::newRow("line breaks and a zero") << reference << QStringView(u"a\nb\0c\r\n", 7).toString();
	// keyringItems searches with the untrimmed string, so this row shows the item is stored under
	// the reference exactly as given, spaces included.
	QTest::newRow("reference in spaces") << u"  "_s + reference + u" "_s << u"spaced"_s;
	QTest::newRow("foreign reference") << u"another program/its key"_s << u"theirs"_s;
}

void SecretServiceBackendTest::roundTripsSecretsThroughTheKeyring()
{
	QFETCH(QString, reference);
	QFETCH(QString, secret);

	QString error;
	// Writing another value first makes the second write a replacement; the single-entry list
	// checked below shows it left no second item.
	QVERIFY2(writeCredential(reference, u"first value"_s, &error), qPrintable(error));
	QVERIFY2(writeCredential(reference, secret, &error), qPrintable(error));
	QVERIFY(error.isEmpty());
	QCOMPARE(keyringItems(reference), QList<QByteArray>{secret.toUtf8()});

	// Starting from "stale" shows the read overwrites the value.
	QString value = u"stale"_s;
	QCOMPARE(readCredential(reference, &value, &error), CredentialReadStatus::Found);
	QCOMPARE(value, secret);
	QVERIFY(error.isEmpty());

	QVERIFY2(deleteCredential(reference, &error), qPrintable(error));
	QVERIFY(keyringItems(reference).isEmpty());
	QCOMPARE(readCredential(reference, &value, &error), CredentialReadStatus::NotFound);
	QVERIFY(error.isEmpty());
}

void SecretServiceBackendTest::keepsOneItemPerExactReference()
{
	// Two references that differ only by a trailing space must map to two separate items.
	const QString reference = streamKeyCredentialRef(u"t2"_s);
	const QString spaced = reference + u" "_s;
	QString error;
	QVERIFY2(writeCredential(reference, u"plain"_s, &error), qPrintable(error));
	QVERIFY2(writeCredential(spaced, u"spaced"_s, &error), qPrintable(error));

	QCOMPARE(keyringItems(reference), QList<QByteArray>{"plain"});
	QCOMPARE(keyringItems(spaced), QList<QByteArray>{"spaced"});
	QString value;
	QCOMPARE(readCredential(spaced, &value, &error), CredentialReadStatus::Found);
	QCOMPARE(value, u"spaced"_s);

	QVERIFY2(deleteCredential(reference, &error), qPrintable(error));
	QVERIFY(keyringItems(reference).isEmpty());
	QCOMPARE(keyringItems(spaced), QList<QByteArray>{"spaced"});
	// Removes the second item so no later test finds it.
	QVERIFY2(deleteCredential(spaced, &error), qPrintable(error));
}

void SecretServiceBackendTest::missingCredentialIsNotFoundAndDeletesCleanly()
{
	const QString reference = streamKeyCredentialRef(u"never-written"_s);
	QString value = u"stale"_s;
	// Both outputs start as "stale", so the checks show NotFound clears the value and the error.
	QString error = u"stale"_s;
	QCOMPARE(readCredential(reference, &value, &error), CredentialReadStatus::NotFound);
	QVERIFY(value.isEmpty());
	QVERIFY(error.isEmpty());
	// The required read turns the same NotFound into a failure with a message.
	QVERIFY(!readRequiredCredential(reference, &value, &error));
	QCOMPARE(error, u"Credential was not found."_s);
	error = u"stale"_s;
	// Deleting a credential that does not exist succeeds.
	QVERIFY(deleteCredential(reference, &error));
	QVERIFY(error.isEmpty());
}

void SecretServiceBackendTest::failsFastWithoutAnOpenDefaultKeyring_data()
{
	QTest::addColumn<bool>("lock"); // false: the default alias is removed for the row, then restored
	QTest::addColumn<QString>("message");

	QTest::newRow("no default keyring") << false << u"The Secret Service has no default keyring."_s;
	// Last: nothing can unlock the keyring again without a prompt.
	QTest::newRow("locked keyring")
		<< true << u"The default keyring of the Secret Service is locked. Unlock it and try again."_s;
}

void SecretServiceBackendTest::failsFastWithoutAnOpenDefaultKeyring()
{
	QFETCH(bool, lock);
	QFETCH(QString, message);

	const QString reference = streamKeyCredentialRef(u"t3"_s);
	QString error;
	// The item written before the keyring is made unavailable is checked at the end to see that no
	// later call reached it.
	QVERIFY2(writeCredential(reference, u"before"_s, &error), qPrintable(error));

	GError *rawError = nullptr;
	// This proxy only changes the alias or locks the collection, so no session is opened.
	SecretService *service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &rawError);
	QVERIFY(service);
	// The default collection is fetched before the row changes anything, so the guard can point
	// the alias back at it.
	SecretCollection *collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
									SECRET_COLLECTION_NONE, nullptr, &rawError);
	QVERIFY(collection);
	// The guard also runs when a failed QCOMPARE or QVERIFY returns early, so the alias is
	// restored on every path of an alias row.
	const auto release = qScopeGuard([&] {
		if (!lock) {
			secret_service_set_alias_sync(service, SECRET_COLLECTION_DEFAULT, collection, nullptr, nullptr);
		}
		g_object_unref(collection);
		g_object_unref(service);
	});
	if (lock) {
		// A one-element list that only borrows the collection; g_list_free below leaves the
		// collection's reference alone.
		GList *objects = g_list_append(nullptr, collection);
		const gint locked = secret_service_lock_sync(service, objects, nullptr, nullptr, &rawError);
		g_list_free(objects);
		// The count of objects locked; 1 means the default collection is now locked.
		QCOMPARE(locked, 1);
	} else {
		// Setting the alias to null removes the default alias, while the collection and its items
		// stay.
		QVERIFY(secret_service_set_alias_sync(service, SECRET_COLLECTION_DEFAULT, nullptr, nullptr, &rawError));
	}

	QString value = u"stale"_s;
	QCOMPARE(readCredential(reference, &value, &error), CredentialReadStatus::Failed);
	QCOMPARE(error, message);
	QVERIFY(value.isEmpty());
	QVERIFY(!writeCredential(reference, u"after"_s, &error));
	QCOMPARE(error, message);
	QVERIFY(!deleteCredential(reference, &error));
	QCOMPARE(error, message);
	// With SECRET_SEARCH_ALL the item is still found in its collection. The locked row gives the
	// sentinel, and the alias row gives "before", showing the failed write of "after" changed
	// nothing.
	QCOMPARE(keyringItems(reference), QList<QByteArray>{lock ? "<locked>" : "before"});
}

QTEST_GUILESS_MAIN(SecretServiceBackendTest)
#include "tst_SecretServiceBackend.moc"
