// Linux: credentials live in the Secret Service (GNOME Keyring, KWallet and others), one item per reference in
// the default keyring. The calls never unlock anything: a locked or missing keyring is a failure with a clear
// message, because an unlock prompt would block the host's user-interface thread (or hang where no prompt can be
// shown), and the secret is never put anywhere else instead.

#include <platform/CredentialBackend.hpp>

// glib's headers name members "signals"; they compile only because QT_NO_KEYWORDS is in force everywhere.
#include <libsecret/secret.h>

#include <QByteArray>
#include <QString>

#include <memory>

namespace vrx {

namespace {

// The item's schema name is stored with it, so other programs' items with a "reference" attribute never match.
const SecretSchema *schema()
{
	static const SecretSchema schema = [] {
		SecretSchema made{};
		made.name = "org.vrx-ruzerevorov.Credential";
		made.flags = SECRET_SCHEMA_NONE;
		made.attributes[0] = {"reference", SECRET_SCHEMA_ATTRIBUTE_STRING};
		return made;
	}();
	return &schema;
}

struct ObjectUnref {
	void operator()(gpointer object) const { g_object_unref(object); }
};
struct ErrorFree {
	void operator()(GError *error) const { g_error_free(error); }
};
struct ItemListFree {
	void operator()(GList *items) const { g_list_free_full(items, g_object_unref); }
};
struct ValueUnref {
	void operator()(SecretValue *value) const { secret_value_unref(value); }
};
struct HashTableUnref {
	void operator()(GHashTable *table) const { g_hash_table_unref(table); }
};

using Collection = std::unique_ptr<SecretCollection, ObjectUnref>;
using Item = std::unique_ptr<SecretItem, ObjectUnref>;
using Error = std::unique_ptr<GError, ErrorFree>;
using ItemList = std::unique_ptr<GList, ItemListFree>;
using Value = std::unique_ptr<SecretValue, ValueUnref>;
using Attributes = std::unique_ptr<GHashTable, HashTableUnref>;

CredentialBackendResult failure(std::uint32_t code, std::string message)
{
	return {CredentialBackendOutcome::Failed, code, std::move(message)};
}

CredentialBackendResult serviceFailure(const Error &error, const char *context = "")
{
	std::string message = context;
	message += error ? error->message : "Unknown Secret Service error.";
	return failure(error ? std::uint32_t(error->code) : 0, std::move(message));
}

CredentialBackendResult lockedKeyring()
{
	return failure(0, "The default keyring of the Secret Service is locked. Unlock it and try again.");
}

// The attribute table borrows `reference`'s bytes, which must outlive it.
Attributes attributesFor(const QByteArray &reference)
{
	Attributes attributes(g_hash_table_new(g_str_hash, g_str_equal));
	g_hash_table_insert(attributes.get(), const_cast<char *>("reference"),
			    const_cast<char *>(reference.constData()));
	return attributes;
}

class SecretServiceBackend final : public CredentialBackend {
public:
	~SecretServiceBackend() override { secret_service_disconnect(); }

	CredentialBackendResult read(const std::u16string &reference, std::string &secret) override
	{
		CredentialBackendResult result;
		const ItemList items = findItems(reference, SECRET_SEARCH_LOAD_SECRETS, result);
		if (!items) {
			return result;
		}
		const Value value(secret_item_get_secret(static_cast<SecretItem *>(items->data)));
		if (!value) {
			return lockedKeyring();
		}
		gsize length = 0;
		const gchar *bytes = secret_value_get(value.get(), &length);
		secret.assign(bytes, length);
		return {};
	}

	CredentialBackendResult write(const std::u16string &reference, const std::string &secret) override
	{
		CredentialBackendResult result;
		const Collection collection = openDefaultCollection(result);
		if (!collection) {
			return result;
		}
		const QByteArray name = QString::fromStdU16String(reference).toUtf8();
		const Attributes attributes = attributesFor(name);
		const Value value(secret_value_new(secret.data(), gssize(secret.size()), "text/plain"));
		GError *rawError = nullptr;
		// Replacing the item with the same attributes is one call of the service, so no reader ever sees a
		// half-written or missing credential.
		const Item item(secret_item_create_sync(collection.get(), schema(), attributes.get(), name.constData(),
							value.get(), SECRET_ITEM_CREATE_REPLACE, nullptr, &rawError));
		const Error error(rawError);
		if (!item) {
			return serviceFailure(error);
		}
		return {};
	}

	CredentialBackendResult remove(const std::u16string &reference) override
	{
		CredentialBackendResult result;
		const ItemList items = findItems(reference, SECRET_SEARCH_ALL, result);
		if (!items) {
			return result;
		}
		for (GList *entry = items.get(); entry; entry = entry->next) {
			GError *rawError = nullptr;
			const gboolean deleted =
				secret_item_delete_sync(static_cast<SecretItem *>(entry->data), nullptr, &rawError);
			const Error error(rawError);
			if (!deleted) {
				return serviceFailure(error);
			}
		}
		return {};
	}

private:
	// The default keyring when it exists and is unlocked; otherwise null with the reason in `result`.
	static Collection openDefaultCollection(CredentialBackendResult &result)
	{
		GError *rawError = nullptr;
		// The service object is shared by the whole process and kept until the module ends.
		SecretService *service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &rawError);
		Error error(rawError);
		if (!service) {
			result = serviceFailure(error, "The Secret Service is not available: ");
			return {};
		}
		rawError = nullptr;
		Collection collection(secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
								       SECRET_COLLECTION_NONE, nullptr, &rawError));
		g_object_unref(service);
		error.reset(rawError);
		if (error) {
			result = serviceFailure(error, "The Secret Service is not available: ");
			return {};
		}
		if (!collection) {
			result = failure(0, "The Secret Service has no default keyring.");
			return {};
		}
		if (secret_collection_get_locked(collection.get())) {
			result = lockedKeyring();
			return {};
		}
		return collection;
	}

	// The items stored under the reference in the default keyring; null when there are none (NotFound in
	// `result`) or on failure.
	static ItemList findItems(const std::u16string &reference, SecretSearchFlags flags,
				  CredentialBackendResult &result)
	{
		const Collection collection = openDefaultCollection(result);
		if (!collection) {
			return {};
		}
		const QByteArray name = QString::fromStdU16String(reference).toUtf8();
		const Attributes attributes = attributesFor(name);
		GError *rawError = nullptr;
		ItemList items(secret_collection_search_sync(collection.get(), schema(), attributes.get(), flags,
							     nullptr, &rawError));
		const Error error(rawError);
		if (error) {
			result = serviceFailure(error);
		} else if (!items) {
			result = {CredentialBackendOutcome::NotFound, 0, {}};
		}
		return error ? ItemList() : std::move(items);
	}
};

} // namespace

CredentialBackend &platformCredentialBackend()
{
	static SecretServiceBackend backend;
	return backend;
}

} // namespace vrx
