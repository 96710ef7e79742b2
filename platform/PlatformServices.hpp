#pragma once

namespace vrx {

// Hands core this system's implementations of what it declares: the secret store behind the credential functions
// (core/CredentialStore.hpp) and libcurl's process-wide initialisation (core/CurlGlobalInit.hpp). The module
// calls it at load, before anything reads a credential or sends a request; calling it again changes nothing.
void installPlatformServices();

} // namespace vrx
