// Windows: credentials live in the Credential Manager as generic credentials of the current user, one per
// reference. No Qt here, so that the file is compile-checked with the mingw-w64 cross compiler.

#include "WindowsErrorText.hpp"

#include <platform/CredentialBackend.hpp>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// wincred.h needs the types of windows.h.
#include <wincred.h>

#include <string>

namespace vrx {

namespace {

// The user name every credential of the module carries, so that it is recognisable in the Credential Manager.
constexpr wchar_t kUserName[] = L"VRX Ruzerevorov";

// wchar_t is 16 bits wide on Windows, so each UTF-16 code unit carries over unchanged.
std::wstring targetName(const std::u16string &reference)
{
	return std::wstring(reference.begin(), reference.end());
}

CredentialBackendResult failure(DWORD code)
{
	return {CredentialBackendOutcome::Failed, code, windowsErrorText(code)};
}

// For read and delete, where a missing credential is an answer rather than a failure.
CredentialBackendResult missingOrFailure(DWORD code)
{
	if (code == ERROR_NOT_FOUND) {
		return {CredentialBackendOutcome::NotFound, code, {}};
	}
	return failure(code);
}

std::string utf8(const wchar_t *text, int length)
{
	const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
	std::string result(size > 0 ? std::size_t(size) : 0, '\0');
	if (size > 0) {
		WideCharToMultiByte(CP_UTF8, 0, text, length, result.data(), size, nullptr, nullptr);
	}
	return result;
}

std::string trimmed(const std::string &text)
{
	constexpr char kWhiteSpace[] = " \t\r\n\v\f";
	const std::size_t first = text.find_first_not_of(kWhiteSpace);
	if (first == std::string::npos) {
		return {};
	}
	return text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1);
}

class WindowsCredentialBackend final : public CredentialBackend {
public:
	CredentialBackendResult read(const std::u16string &reference, std::string &secret) override
	{
		PCREDENTIALW credential = nullptr;
		if (!CredReadW(targetName(reference).c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
			return missingOrFailure(GetLastError());
		}
		secret.assign(reinterpret_cast<const char *>(credential->CredentialBlob),
			      credential->CredentialBlobSize);
		CredFree(credential);
		return {};
	}

	CredentialBackendResult write(const std::u16string &reference, const std::string &secret) override
	{
		std::wstring target = targetName(reference);
		std::wstring userName = kUserName;
		CREDENTIALW credential = {};
		credential.Flags = 0;
		credential.Type = CRED_TYPE_GENERIC;
		credential.TargetName = target.data();
		credential.UserName = userName.data();
		credential.CredentialBlobSize = DWORD(secret.size());
		// The field is not const, but CredWriteW only reads the blob.
		credential.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char *>(secret.data()));
		credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
		// CredWriteW replaces an existing credential of the same name as a whole.
		if (!CredWriteW(&credential, 0)) {
			return failure(GetLastError());
		}
		return {};
	}

	CredentialBackendResult remove(const std::u16string &reference) override
	{
		if (!CredDeleteW(targetName(reference).c_str(), CRED_TYPE_GENERIC, 0)) {
			return missingOrFailure(GetLastError());
		}
		return {};
	}
};

} // namespace

std::string windowsErrorText(std::uint32_t code)
{
	wchar_t *buffer = nullptr;
	const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
						    FORMAT_MESSAGE_IGNORE_INSERTS,
					    nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
	std::string text;
	if (buffer) {
		text = trimmed(utf8(buffer, int(length)));
		LocalFree(buffer);
	}
	if (text.empty()) {
		text = "Windows error " + std::to_string(code);
	}
	return text;
}

CredentialBackend &platformCredentialBackend()
{
	static WindowsCredentialBackend backend;
	return backend;
}

} // namespace vrx
