#pragma once

// Plain C++ only: the Windows implementation includes this header and is compile-checked without Qt.

#include <cstddef>
#include <cstdint>
#include <string>

namespace vrx {

// The largest secret a credential may hold, in UTF-8 bytes, on every platform: the Windows Credential Manager's
// limit, kept everywhere so that settings move between systems. mingw-w64's CRED_MAX_CREDENTIAL_BLOB_SIZE says
// 512, which is not what Windows enforces, hence our own constant.
inline constexpr std::size_t kMaxCredentialBlobBytes = 2560;

enum class CredentialBackendOutcome {
	Done,
	NotFound, // read or delete of a credential that does not exist
	Failed,
};

// What one call into the platform's secret store came to. On Failed, `message` is a readable English sentence
// (UTF-8, never empty) and `code` the platform's error code, 0 when the failure has none.
struct CredentialBackendResult {
	CredentialBackendOutcome outcome = CredentialBackendOutcome::Done;
	std::uint32_t code = 0;
	std::string message;
};

// The platform's secret store, one credential per reference. A reference arrives exactly as the caller gave it
// (untrimmed, never blank); a secret is the bytes stored (UTF-8 text). Every call blocks until the store answers,
// never prompts the user and never falls back to another place.
class CredentialBackend {
public:
	virtual ~CredentialBackend() = default;

	// On Done, `secret` holds the stored bytes; otherwise it is left as it was.
	virtual CredentialBackendResult read(const std::u16string &reference, std::string &secret) = 0;
	// Creates or replaces the credential as a whole.
	virtual CredentialBackendResult write(const std::u16string &reference, const std::string &secret) = 0;
	// NotFound when there was nothing to delete.
	virtual CredentialBackendResult remove(const std::u16string &reference) = 0;
};

} // namespace vrx
