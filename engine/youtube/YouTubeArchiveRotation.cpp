/*
 * Pure helpers for splitting a long YouTube broadcast into numbered archive parts. They work out
 * when the next split is due from the broadcast's actual start or a fallback, choose what a failed
 * split does next, derive the next part's number and title, and build the liveBroadcasts insert
 * bodies for a rotation or a reuse. None keeps state; apart from the arguments, the only input is
 * the rotation-minutes environment variable, read on each call. Both insert-body builders go
 * through youtubeBroadcastInsertBody, which copies a source setting only when its JSON type or
 * value is the expected one.
 */
#include "YouTubeArchiveRotation.hpp"
#include "YouTubeApi.hpp"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>

namespace vrx {

namespace {

constexpr int kTitleLimit = 100;
// The highest suffix number taken as a real part; anything larger restarts at 2, so a part number
// never exceeds 9999.
constexpr int kLastPartNumber = 9998;
// Scheduled start times lie this far ahead of now.
constexpr qint64 kScheduledStartLeadMs = 5000;

const QString kDefaultTitle = QStringLiteral("Live stream");

const QRegularExpression &partNumberPattern()
{
	// Captures N from a trailing "(Part N)" in ASCII or full-width parentheses, in any case, with
	// optional spaces after it; callers trim the title before matching.
	static const QRegularExpression pattern(QStringLiteral(u"[\\(（]Part\\s+(\\d+)[\\)）]\\s*$"),
						QRegularExpression::CaseInsensitiveOption);
	return pattern;
}

const QRegularExpression &partSuffixPattern()
{
	// The same suffix without a capture but with the spaces before it, so removing it leaves the
	// bare base title.
	static const QRegularExpression pattern(QStringLiteral(u"\\s*[\\(（]Part\\s+\\d+[\\)）]\\s*$"),
						QRegularExpression::CaseInsensitiveOption);
	return pattern;
}

// A missing or non-object member gives an empty object, so chained lookups just yield empty
// values.
QJsonObject member(const QJsonObject &object, const char *name)
{
	return object.value(QLatin1StringView(name)).toObject();
}

// The source's value under the key when it is a JSON boolean.
void copyBoolean(QJsonObject &destination, const QJsonObject &source, const char *key)
{
	// An absent key or a non-boolean value leaves the key out of destination.
	const QJsonValue value = source.value(QLatin1StringView(key));
	if (value.isBool()) {
		destination.insert(QLatin1StringView(key), value);
	}
}

QString cutTitle(const QString &title, int limit)
{
	// A cut title is trimmed and may end up shorter than limit; a title within the limit comes
	// back untrimmed.
	return title.size() > limit ? title.left(limit).trimmed() : title;
}

} // namespace

qint64 youtubeArchiveRotationIntervalMs()
{
	bool ok = false;
	// ok stays false when the variable is unset or not an integer.
	const int minutes = qEnvironmentVariableIntValue("VRX_YOUTUBE_ARCHIVE_ROTATION_MINUTES", &ok);
	if (!ok || minutes < 1 || minutes > 690) {
		return kDefaultArchiveRotationIntervalMs;
	}
	// Example: 30 minutes gives 1800000 ms; 690 gives exactly the default.
	return qint64(minutes) * 60000;
}

qint64 youtubeArchiveRotationDeadline(qint64 startMs)
{
	// A start of 0 or below means no start is known.
	return startMs < 1 ? 0 : startMs + youtubeArchiveRotationIntervalMs();
}

qint64 youtubeArchiveRotationDelay(qint64 startMs, qint64 nowMs)
{
	// A deadline already past gives 0, so a timer fires at once; with no start, the deadline of 0
	// minus now also clamps to 0.
	return std::max<qint64>(youtubeArchiveRotationDeadline(startMs) - nowMs, 0);
}

qint64 youtubeArchiveRotationStart(bool useNow, qint64 outputStartedAtMs, qint64 nowMs)
{
	return useNow || outputStartedAtMs < 1 ? nowMs : outputStartedAtMs;
}

qint64 youtubeBroadcastActualStartTime(const QJsonObject &broadcast, qint64 fallbackMs)
{
	const QString text =
		member(broadcast, "snippet").value(QLatin1StringView("actualStartTime")).toString().trimmed();
	// An empty or malformed string gives an invalid QDateTime, and so the fallback.
	const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
	return time.isValid() ? time.toMSecsSinceEpoch() : fallbackMs;
}

YouTubeArchiveRotationAction youtubeArchiveRotationAction(bool afterCompletion, bool archiveClosed, int polls,
							  int limit)
{
	// The current broadcast has not been completed yet, so the whole split can simply be tried
	// again.
	if (!afterCompletion) {
		return YouTubeArchiveRotationAction::RetryLater;
	}
	// A closed archive, a limit below 1 or used-up polls leave nothing to confirm. Example: polls
	// 3 with limit 3 gives NeedsAttention, and polls 2 gives Confirm.
	if (archiveClosed || limit < 1 || polls >= limit) {
		return YouTubeArchiveRotationAction::NeedsAttention;
	}
	return YouTubeArchiveRotationAction::Confirm;
}

YouTubeSplitRetry youtubeSplitRetry(const HttpResponse &response, const QString &errorText)
{
	// The quota text is tested before the general retry test, so a spent quota gets its own longer
	// wait.
	if (isYouTubeQuotaText(errorText)) {
		return YouTubeSplitRetry::AfterQuota;
	}
	return isRetryableYouTubeError(response, errorText) ? YouTubeSplitRetry::Later : YouTubeSplitRetry::Never;
}

int youtubeArchivePartNumber(const QString &title)
{
	const QRegularExpressionMatch match = partNumberPattern().match(title.trimmed());
	if (!match.hasMatch()) {
		// A title without a suffix counts as part 1, so the next part is 2.
		return 2;
	}
	bool ok = false;
	const int number = match.captured(1).toInt(&ok, 10);
	// Example: "Show (Part 3)" gives 4; "(Part 0)", "(Part 12000)" or a number too long for int
	// gives 2.
	return ok && number >= 1 && number <= kLastPartNumber ? number + 1 : 2;
}

QString youtubeArchivePartTitle(const QString &title, int part)
{
	// Only a trailing suffix is removed; a "(Part N)" inside the title stays.
	QString base = title.trimmed().remove(partSuffixPattern());
	if (base.isEmpty()) {
		base = kDefaultTitle;
	}
	// A part below 2 is written as 2.
	const QString suffix = QStringLiteral(" (Part %1)").arg(std::max(part, 2));
	// The base is cut to leave room for the suffix. " (Part 10)" has 10 characters, so the base
	// keeps at most 90, for 100 in all. A suffix of 100 or more characters still keeps one base
	// character, and the result is then longer than the limit.
	return cutTitle(base, std::max(kTitleLimit - int(suffix.size()), 1)) + suffix;
}

QJsonObject youtubeBroadcastInsertBody(const QJsonObject &source, const QString &title,
				       const QString &scheduledStartTime)
{
	const QJsonObject sourceSnippet = member(source, "snippet");
	const QJsonObject sourceStatus = member(source, "status");
	const QJsonObject sourceDetails = member(source, "contentDetails");

	const QJsonValue description = sourceSnippet.value(QLatin1StringView("description"));
	// A non-string description becomes empty; the title and the scheduled start come from the
	// caller.
	const QJsonObject snippet{
		{QStringLiteral("title"), title},
		{QStringLiteral("description"), description.isString() ? description.toString() : QString()},
		{QStringLiteral("scheduledStartTime"), scheduledStartTime}};

	const QJsonValue privacy = sourceStatus.value(QLatin1StringView("privacyStatus"));
	QJsonObject status{
		{QStringLiteral("privacyStatus"), privacy.isString() ? privacy.toString() : QStringLiteral("private")}};
	copyBoolean(status, sourceStatus, "selfDeclaredMadeForKids");

	// The new broadcast is switched live by the engine, never by YouTube on whatever video arrives, and without a
	// monitor stream, so that it can go live directly.
	QJsonObject details{
		{QStringLiteral("enableAutoStart"), false},
		{QStringLiteral("enableAutoStop"), true},
		{QStringLiteral("monitorStream"), QJsonObject{{QStringLiteral("enableMonitorStream"), false}}}};
	copyBoolean(details, sourceDetails, "enableDvr");
	copyBoolean(details, sourceDetails, "recordFromStart");
	const QString latency = sourceDetails.value(QLatin1StringView("latencyPreference")).toString();
	// Only these three latency values are copied; any other value leaves the key out.
	if (latency == u"normal" || latency == u"low" || latency == u"ultraLow") {
		details.insert(QStringLiteral("latencyPreference"), latency);
	}
	return QJsonObject{{QStringLiteral("snippet"), snippet},
			   {QStringLiteral("status"), status},
			   {QStringLiteral("contentDetails"), details}};
}

QJsonObject youtubeRotationInsertBody(const QJsonObject &current, int part, const QString &scheduledStartTime)
{
	// The current title may already carry a part suffix, which youtubeArchivePartTitle replaces.
	const QString title = member(current, "snippet").value(QLatin1StringView("title")).toString();
	return youtubeBroadcastInsertBody(current, youtubeArchivePartTitle(title, part), scheduledStartTime);
}

QJsonObject youtubeReuseInsertBody(const QJsonObject &completed, const QString &scheduledStartTime)
{
	// Unlike a rotation, a reuse keeps the title as it is, suffix included: it is only trimmed,
	// defaulted and cut to the limit.
	QString title = member(completed, "snippet").value(QLatin1StringView("title")).toString().trimmed();
	if (title.isEmpty()) {
		title = kDefaultTitle;
	}
	return youtubeBroadcastInsertBody(completed, cutTitle(title, kTitleLimit), scheduledStartTime);
}

QString youtubeScheduledStartTime(qint64 nowMs)
{
	// Qt::ISODate on a UTC time writes whole seconds with a trailing Z.
	return QDateTime::fromMSecsSinceEpoch(nowMs + kScheduledStartLeadMs, QTimeZone::UTC).toString(Qt::ISODate);
}

} // namespace vrx
