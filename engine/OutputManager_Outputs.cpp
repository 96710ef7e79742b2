/*
 * Builds the libobs objects that stream one output target and chooses the encoders they use.
 * Encoder settings start from the target's group, take the canvas size for canvas groups, then the
 * target's own overrides; an empty video encoder id falls back to the profile's stream encoder,
 * mapped onto an H.264 encoder that is actually registered. Encoders are pooled in sharedEncoders_
 * under a key made from every setting that shapes them, so targets with equal settings feed one
 * reference-counted set. Each successful acquireSharedEncoders must be balanced by one
 * releaseSharedEncoders, which releaseOutputObjects does through the runtime's stored key.
 */
#include "OutputManager.hpp"

#include <util/config-file.h>

namespace vrx {

namespace {

// Used wherever an encoder id in the settings is empty; the video one is also resolveEncoderId's
// fallback.
constexpr char kDefaultVideoEncoder[] = "obs_x264";
constexpr char kDefaultAudioEncoder[] = "ffmpeg_aac";

QString videoEncoderIdOrDefault(const EncoderGroupSettings &settings)
{
	return settings.videoEncoderId.isEmpty() ? QString::fromLatin1(kDefaultVideoEncoder) : settings.videoEncoderId;
}

QString audioEncoderIdOrDefault(const EncoderGroupSettings &settings)
{
	return settings.audioEncoderId.isEmpty() ? QString::fromLatin1(kDefaultAudioEncoder) : settings.audioEncoderId;
}

// Gives names such as "vrx_video_<group>_<target id>"; a shared set keeps the name of the target
// that created it, even while other targets use it.
QString encoderName(const char *kind, const OutputTarget &target)
{
	return QStringLiteral("vrx_%1_%2_%3")
		.arg(QLatin1StringView(kind), encoderGroupToString(target.encoderGroup), target.id);
}

} // namespace

// MARK: - Settings and keys

EncoderGroupSettings OutputManager::targetEncoderSettings(const OutputTarget &target) const
{
	// Group settings first, then canvas size, then per-target overrides; later steps win.
	EncoderGroupSettings settings = encoderGroupSettings(int(target.encoderGroup));
	if (target.encoderGroup == EncoderGroup::Vertical || target.encoderGroup == EncoderGroup::HorizontalCanvas) {
		const VerticalLayout &layout = canvasLayout(target.encoderGroup).layout();
		settings.width = layout.width;
		settings.height = layout.height;
	}
	// Zero or negative overrides mean "use the group value", so a target can override bitrate
	// alone.
	if (target.videoBitrateKbps > 0) {
		settings.videoBitrateKbps = target.videoBitrateKbps;
	}
	if (target.audioBitrateKbps > 0) {
		settings.audioBitrateKbps = target.audioBitrateKbps;
	}
	if (target.keyframeSeconds > 0) {
		settings.keyframeSeconds = target.keyframeSeconds;
	}
	const QString videoEncoder = target.videoEncoderId.trimmed();
	// profileStreamEncoderId never returns an empty id, so the video id is always set after this
	// line; the audio id may stay empty and is defaulted later.
	settings.videoEncoderId = videoEncoder.isEmpty() ? profileStreamEncoderId() : videoEncoder;
	const QString audioEncoder = target.audioEncoderId.trimmed();
	if (!audioEncoder.isEmpty()) {
		settings.audioEncoderId = audioEncoder;
	}
	return settings;
}

// The key holds everything that makes two encoder sets differ, with defaults applied, so an empty
// audio id and "ffmpeg_aac" share a set. The first arg call fills %1 and %2, each later call fills
// the lowest placeholder left, giving for example
// "<group>|<canvas>|1080x1920|v6000|a160|kf2|obs_x264|ffmpeg_aac".
QString OutputManager::sharedEncoderKey(const OutputTarget &target, const EncoderGroupSettings &settings)
{
	return QStringLiteral("%1|%2|%3x%4|v%5|a%6|kf%7|%8|%9")
		.arg(encoderGroupToString(target.encoderGroup), canvasKey(target))
		.arg(settings.width)
		.arg(settings.height)
		.arg(settings.videoBitrateKbps)
		.arg(settings.audioBitrateKbps)
		.arg(settings.keyframeSeconds)
		.arg(videoEncoderIdOrDefault(settings), audioEncoderIdOrDefault(settings));
}

// The pointer is owned by the map and stays valid only until the set's last release erases it.
const SharedEncoderSet *OutputManager::sharedEncoderSet(const QString &key) const
{
	const auto found = sharedEncoders_.find(key);
	return found == sharedEncoders_.end() ? nullptr : found->second.get();
}

// MARK: - Encoder choice

QString OutputManager::profileStreamEncoderId() const
{
	config_t *config = frontend_->profileConfig();
	if (!config) {
		// With no profile config, the first registered encoder in the order NVENC, NVENC through
		// FFmpeg, AMF, QSV wins, and x264 is the last resort.
		return firstAvailableVideoEncoder({QStringLiteral("obs_nvenc_h264_tex"), QStringLiteral("ffmpeg_nvenc"),
						   QStringLiteral("h264_texture_amf"), QStringLiteral("obs_qsv11_v2"),
						   QStringLiteral("obs_x264")},
						  QStringLiteral("obs_x264"));
	}
	// The host's own copy of the profile's settings, as it streams with them: its file on disk may be older.
	const auto value = [config](const char *section, const char *name, const char *fallback) {
		const char *text = config_get_string(config, section, name);
		return QString::fromUtf8(text ? text : fallback);
	};
	// Advanced output mode keeps its encoder under AdvOut; any other mode reads the simple-mode
	// stream encoder.
	if (value("Output", "Mode", "Simple").compare(u"Advanced", Qt::CaseInsensitive) == 0) {
		return resolveEncoderId(value("AdvOut", "Encoder", "obs_x264"));
	}
	return resolveEncoderId(value("SimpleOutput", "StreamEncoder", "x264"));
}

// Maps an encoder name from the profile to a video encoder id that exists here, matching families
// by substring. Example: "ffmpeg_nvenc" contains "nvenc", so "obs_nvenc_h264_tex" is returned if
// registered, else "ffmpeg_nvenc", else x264. Blank names give x264 at once.
QString OutputManager::resolveEncoderId(const QString &name)
{
	const QString trimmed = name.trimmed();
	const QString lower = trimmed.toLower();
	const QString fallback = QString::fromLatin1(kDefaultVideoEncoder);
	if (trimmed.isEmpty()) {
		return fallback;
	}
	if (lower.contains(u"nvenc")) {
		return firstAvailableVideoEncoder(
			{QStringLiteral("obs_nvenc_h264_tex"), QStringLiteral("ffmpeg_nvenc")}, fallback);
	}
	if (lower.contains(u"amf") || lower.startsWith(u"amd")) {
		return firstAvailableVideoEncoder(
			{QStringLiteral("h264_texture_amf"), QStringLiteral("amd_amf_h264"), fallback}, fallback);
	}
	if (lower.contains(u"qsv")) {
		return firstAvailableVideoEncoder(
			{QStringLiteral("obs_qsv11_v2"), QStringLiteral("obs_qsv11"), fallback}, fallback);
	}
	if (lower.contains(u"videotoolbox") || lower.startsWith(u"apple_")) {
		return firstAvailableVideoEncoder(
			{QStringLiteral("com.apple.videotoolbox.videoencoder.ave.avc"), fallback}, fallback);
	}
	// Simple-mode names for x264 are not encoder ids, so they go straight to the x264 id.
	if (lower == u"x264" || lower == u"x264_lowcpu") {
		return fallback;
	}
	// Any other name is kept only when it is a registered video encoder producing H.264; an HEVC
	// encoder, for one, falls back to x264.
	if (isVideoEncoderAvailable(trimmed)) {
		const QString codec = QString::fromUtf8(obs_get_encoder_codec(trimmed.toUtf8().constData()));
		if (codec.compare(u"h264", Qt::CaseInsensitive) == 0) {
			return trimmed;
		}
	}
	return firstAvailableVideoEncoder({fallback}, fallback);
}

QString OutputManager::firstAvailableVideoEncoder(const QStringList &candidates, const QString &fallback)
{
	for (const QString &candidate : candidates) {
		if (isVideoEncoderAvailable(candidate)) {
			return candidate;
		}
	}
	return fallback;
}

// Registered means libobs knows a display name for the id; the type check rejects audio encoder
// ids.
bool OutputManager::isVideoEncoderAvailable(const QString &id)
{
	const QByteArray trimmed = id.trimmed().toUtf8();
	return !trimmed.isEmpty() && obs_encoder_get_display_name(trimmed.constData()) &&
	       obs_get_encoder_type(trimmed.constData()) == OBS_ENCODER_VIDEO;
}

// MARK: - Services, outputs and encoders

OBSServiceAutoRelease OutputManager::acquireService(const OutputTarget &target, const QString &streamKey) const
{
	// A custom RTMP service carrying the target's server and key; its name follows the target id.
	OBSDataAutoRelease settings = obs_data_create();
	obs_data_set_string(settings, "server", target.serverUrl.toUtf8().constData());
	obs_data_set_string(settings, "key", streamKey.toUtf8().constData());
	const QByteArray name = QStringLiteral("vrx_service_%1").arg(target.id).toUtf8();
	return obs_service_create("rtmp_custom", name.constData(), settings, nullptr);
}

OBSOutputAutoRelease OutputManager::acquireOutput(const OutputTarget &target, obs_service_t *service,
						  quint64 session) const
{
	const char *preferredType = obs_service_get_preferred_output_type(service);
	// A service that prefers no output type, or an empty one, gets the plain RTMP output.
	const QByteArray type = preferredType && *preferredType ? QByteArray(preferredType) : "rtmp_output";
	// The session number in the name makes each start of the same target create a distinctly named
	// output.
	const QByteArray name = QStringLiteral("vrx_output_%1_session_%2").arg(target.id).arg(session).toUtf8();
	OBSOutputAutoRelease output = obs_output_create(type.constData(), name.constData(), nullptr, nullptr);
	if (!output) {
		return nullptr;
	}
	obs_output_set_service(output, service);
	// Reconnect disabled is passed as zero retries; the delay is passed as set.
	obs_output_set_reconnect_settings(output, target.reconnectEnabled ? target.reconnectMaxRetries : 0,
					  target.reconnectDelaySeconds);
	applyStreamDelay(output);
	return output;
}

// Returns the first of the video and audio ids (defaults applied) whose codec libobs cannot name,
// or an empty string when both are known.
QString OutputManager::unknownEncoderId(const EncoderGroupSettings &settings)
{
	for (const QString &id : {videoEncoderIdOrDefault(settings), audioEncoderIdOrDefault(settings)}) {
		if (!obs_get_encoder_codec(id.toUtf8().constData())) {
			return id;
		}
	}
	return {};
}

void OutputManager::applyStreamDelay(obs_output_t *output) const
{
	config_t *config = frontend_->profileConfig();
	if (!config) {
		return;
	}
	// Stream delay follows the host profile; without a profile config the output keeps its
	// defaults.
	const bool enabled = config_get_bool(config, "Output", "DelayEnable");
	const bool preserve = config_get_bool(config, "Output", "DelayPreserve");
	const auto seconds = uint32_t(config_get_int(config, "Output", "DelaySec"));
	obs_output_set_delay(output, enabled ? seconds : 0, preserve ? OBS_OUTPUT_DELAY_PRESERVE : 0);
}

OBSEncoderAutoRelease OutputManager::acquireVideoEncoder(const OutputTarget &target,
							 const EncoderGroupSettings &settings, video_t *video) const
{
	const QString id = videoEncoderIdOrDefault(settings);
	OBSDataAutoRelease data = obs_data_create();
	// Constant bitrate with the ceiling equal to the target bitrate; keyint_sec carries the
	// keyframe interval in seconds.
	obs_data_set_string(data, "rate_control", "CBR");
	obs_data_set_int(data, "bitrate", settings.videoBitrateKbps);
	obs_data_set_int(data, "max_bitrate", settings.videoBitrateKbps);
	obs_data_set_int(data, "keyint_sec", settings.keyframeSeconds);
	obs_data_set_string(data, "profile", "high");
	// The two NVENC encoders name the same options differently (preset against preset2,
	// adaptive_quantization against psycho_aq); any other encoder besides x264 gets only the
	// common keys above.
	if (isNewNvencEncoder(id)) {
		obs_data_set_string(data, "preset", "p5");
		obs_data_set_string(data, "tune", "hq");
		obs_data_set_string(data, "multipass", "qres");
		obs_data_set_bool(data, "adaptive_quantization", true);
		obs_data_set_bool(data, "lookahead", false);
		obs_data_set_int(data, "bf", 2);
	} else if (isFfmpegNvencEncoder(id)) {
		obs_data_set_string(data, "preset2", "p5");
		obs_data_set_string(data, "tune", "hq");
		obs_data_set_string(data, "multipass", "qres");
		obs_data_set_bool(data, "psycho_aq", true);
		obs_data_set_int(data, "gpu", 0);
		obs_data_set_int(data, "bf", 2);
	} else if (id == QLatin1StringView(kDefaultVideoEncoder)) {
		obs_data_set_string(data, "preset", "veryfast");
	}
	const QByteArray name = encoderName("video", target).toUtf8();
	OBSEncoderAutoRelease encoder =
		obs_video_encoder_create(id.toUtf8().constData(), name.constData(), data, nullptr);
	// A failed create is handed back as null for the caller to report.
	if (!encoder) {
		return encoder;
	}
	obs_encoder_set_video(encoder, video);
	// No GPU scaling: libobs scales on the GPU through a video mix it shares between the encoders of one size,
	// and it loses count of that mix when two of them start again together, as they do after a dropped
	// connection; the other encoder is then left on a freed video, sends nothing, or crashes the host. Scaled in
	// its own connection to the video, an encoder shares nothing; at the video's own size it needs no scaling.
	const video_output_info *info = video_output_get_info(video);
	// Scaling is set only when the encoder size differs from the video's, or the video's size
	// cannot be read.
	if (!info || info->width != uint32_t(settings.width) || info->height != uint32_t(settings.height)) {
		obs_encoder_set_scaled_size(encoder, uint32_t(settings.width), uint32_t(settings.height));
	}
	return encoder;
}

OBSEncoderAutoRelease OutputManager::acquireAudioEncoder(const OutputTarget &target,
							 const EncoderGroupSettings &settings) const
{
	OBSDataAutoRelease data = obs_data_create();
	obs_data_set_int(data, "bitrate", settings.audioBitrateKbps);
	const QByteArray name = encoderName("audio", target).toUtf8();
	// Bitrate is the only setting; the encoder is created on mixer track 0.
	return obs_audio_encoder_create(audioEncoderIdOrDefault(settings).toUtf8().constData(), name.constData(), data,
					0, nullptr);
}

// MARK: - Shared encoder sets

SharedEncoderSet *OutputManager::acquireSharedEncoders(const OutputTarget &target, const EncoderGroupSettings &settings,
						       video_t *video, QString *error)
{
	// A set with the same key is reused: its key proves its settings equal these, so only the
	// count grows.
	const QString key = sharedEncoderKey(target, settings);
	if (const auto found = sharedEncoders_.find(key); found != sharedEncoders_.end()) {
		found->second->refs += 1;
		return found->second.get();
	}
	auto set = std::make_unique<SharedEncoderSet>();
	set->key = key;
	set->video = acquireVideoEncoder(target, settings, video);
	// On either failure the half-built set is destroyed with its unique_ptr, nothing enters the
	// map, and the error text is written only when a pointer was given.
	if (!set->video) {
		if (error) {
			*error = QStringLiteral("Failed to create shared video encoder.");
		}
		return nullptr;
	}
	set->audio = acquireAudioEncoder(target, settings);
	if (!set->audio) {
		if (error) {
			*error = QStringLiteral("Failed to create shared audio encoder.");
		}
		return nullptr;
	}
	// Audio comes from the host's global audio output.
	obs_encoder_set_audio(set->audio, obs_get_audio());
	// The count starts at one for the target that created the set.
	set->refs = 1;
	return sharedEncoders_.emplace(key, std::move(set)).first->second.get();
}

// Empty or unknown keys do nothing, so a runtime that never got a set can be released safely.
void OutputManager::releaseSharedEncoders(const QString &key)
{
	const auto found = sharedEncoders_.find(key);
	if (key.isEmpty() || found == sharedEncoders_.end()) {
		return;
	}
	found->second->refs -= 1;
	if (found->second->refs < 1) {
		// Erasing destroys the set, and with it the last reference this manager holds to its
		// encoders.
		sharedEncoders_.erase(found);
	}
}

void OutputManager::releaseAllSharedEncoders()
{
	// Drops every set whatever its count; any key still stored in a runtime then finds nothing.
	sharedEncoders_.clear();
}

void OutputManager::releaseOutputObjects(OutputRuntime &runtime)
{
	// Disconnecting waits for a signal being raised right now, so no handler runs past this point.
	runtime.outputSignals.clear();
	// The output goes before the encoders it used: it does not hold them.
	runtime.output = nullptr;
	// The service is dropped after the output that was using it.
	runtime.service = nullptr;
	runtime.ownVideoEncoder = nullptr;
	runtime.ownAudioEncoder = nullptr;
	releaseSharedEncoders(runtime.encoderKey);
	// Clearing the key makes a second call release nothing more.
	runtime.encoderKey.clear();
}

} // namespace vrx
