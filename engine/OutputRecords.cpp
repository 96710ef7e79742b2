/*
 * Small helpers over the output records: the libobs name of each followed signal, the default
 * encoder settings of a group, and status tests that read OutputState by its order.
 */
#include "OutputRecords.hpp"

#include <utility>

namespace vrx {

const char *outputSignalName(OutputSignal signal)
{
	static constexpr std::pair<OutputSignal, const char *> kNames[] = {
		{OutputSignal::Starting, "starting"},
		{OutputSignal::Start, "start"},
		{OutputSignal::Activate, "activate"},
		{OutputSignal::Reconnect, "reconnect"},
		{OutputSignal::ReconnectSuccess, "reconnect_success"},
		{OutputSignal::Stopping, "stopping"},
		{OutputSignal::Deactivate, "deactivate"},
		{OutputSignal::Stop, "stop"},
	};
	for (const auto &[known, name] : kNames) {
		if (known == signal) {
			return name;
		}
	}
	// A value missing from the table gives an empty name, never null.
	return "";
}

EncoderGroupSettings defaultEncoderGroupSettings(EncoderGroup group)
{
	EncoderGroupSettings settings;
	settings.group = qint32(group);
	// Only Vertical swaps the size; every other group keeps the struct's 1920 x 1080.
	if (group == EncoderGroup::Vertical) {
		settings.width = 1080;
		settings.height = 1920;
	}
	return settings;
}

bool isRunningStatus(const TargetRuntimeStatus &status)
{
	// A status with session 0 never counts as running, whatever its state.
	return status.session != 0 && status.outputState != OutputState::Idle &&
	       status.outputState != OutputState::Failed;
}

bool isInTransitionStatus(const TargetRuntimeStatus &status)
{
	return status.outputState == OutputState::Connecting || status.outputState == OutputState::Stopping;
}

bool isStartingOrLiveStatus(const TargetRuntimeStatus &status)
{
	// Relies on the enum order: values 1 to 4, so Stopping (5) and Failed (6) fall outside.
	return status.outputState >= OutputState::Connecting && status.outputState <= OutputState::Reconnecting;
}

} // namespace vrx
