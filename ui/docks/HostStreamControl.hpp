#pragma once

#include <obs.hpp>

#include <memory>

namespace vrx {

// The host's own stream as the stream controls dock drives it: whether it runs, its service, and the start and
// stop the user asks for. The host reports the outcome later through its streaming events. User-interface
// thread only.
class HostStreamControl {
public:
	virtual ~HostStreamControl() = default;

	virtual bool streamingActive() const = 0;
	// A new reference to the service of the host's own stream; null when there is none.
	virtual OBSServiceAutoRelease acquireStreamingService() const = 0;
	virtual void startStreaming() = 0;
	virtual void stopStreaming() = 0;
};

// The host's frontend.
std::unique_ptr<HostStreamControl> createObsHostStreamControl();

} // namespace vrx
