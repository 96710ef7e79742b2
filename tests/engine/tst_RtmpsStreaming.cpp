// QtTest pulls in the compiler's intrinsics, which must come before libobs's SIMD aliases.
#include <QtTest>

#include <tests/engine/EngineTestSupport.hpp>
#include <tests/fixtures/FrameGrab.hpp>
#include <tests/fixtures/ObsFixture.hpp>
#include <tests/fixtures/RtmpServer.hpp>
#include <tests/fixtures/SystemTrust.hpp>
#include <tests/fixtures/TestCertificates.hpp>

#include <memory>

using namespace Qt::StringLiterals;
using namespace vrx;
using namespace vrx::testing;

namespace {

constexpr ObsVideo kVideo{640, 360, 30};
// Every wait for the host or the server uses the manager's own bound.
constexpr int kWaitMs = StreamingManager::kWaitMs;
// The colour the host is started showing. A stream passes when its centre pixel lies within 12 of
// it.
const QColor kShown(200, 60, 40);

// Whether the stream of that key arrives, over the TLS front or straight, at the size of the manager's main group
// and shows the program's colour; the mismatch in error.
bool arrivesAsShown(RtmpServer &server, const OutputManager &manager, const QString &key, bool overTls, QString *error)
{
	// Null when no stream of that key is published within the wait; the server's error then
	// explains why.
	const std::optional<PublishedStream> published = server.waitForStream(key, kWaitMs);
	if (!published) {
		*error = QStringLiteral("%1 did not arrive. %2").arg(key, server.error());
		return false;
	}
	// A stream that came through the TLS front carries the front's address as its publisher.
	// Comparing that with overTls catches both a secure target that went around the front and a
	// plain one that went through it.
	if ((published->publisherAddress == QLatin1String(kTlsFrontAddress)) != overTls) {
		*error = QStringLiteral("%1 came from %2").arg(key, published->publisherAddress);
		return false;
	}
	// Group 0 is the main group, whose size every target in these tests streams at.
	const EncoderGroupSettings group = manager.encoderGroupSettings(0);
	if (published->width != group.width || published->height != group.height) {
		*error = QStringLiteral("%1 arrived at %2 x %3").arg(key).arg(published->width).arg(published->height);
		return false;
	}
	// grabFrame writes its own error when it returns no picture.
	const QImage picture = grabFrame(server.streamUrl(key), 60000, error);
	if (picture.isNull()) {
		return false;
	}
	const QColor seen = picture.pixelColor(picture.width() / 2, picture.height() / 2);
	if (colourDistance(seen, kShown) > 12) {
		*error = QStringLiteral("%1 shows %2").arg(key, seen.name());
		return false;
	}
	return true;
}

} // namespace

// Targets stream over RTMPS to a TLS front of the local RTMP server whose certificate comes from a test authority
// that this process alone trusts.
class RtmpsStreamingTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void initTestCase();
	void cleanupTestCase();
	void init();
	void cleanup();

	void streamsOverTls();
	void certificateThatDoesNotCheckOutFailsTheTarget_data();
	void certificateThatDoesNotCheckOutFailsTheTarget();
	void sharedEncodersFeedAnRtmpsAndAnRtmpTarget();

private:
	// Started once for all test functions and checked for leaks at the end.
	std::unique_ptr<ObsInstance> obs_;
	std::unique_ptr<StreamingManager> streaming_;
	// Points into streaming_, so cleanup clears it before the manager goes away.
	OutputManager *manager_ = nullptr;
	// An authority that the process trusts, unlike untrusted_, which is never trusted.
	TestCertificates trusted_;
	TestCertificates untrusted_;
};

void RtmpsStreamingTest::initTestCase()
{
	QVERIFY2(trusted_.isValid(), qPrintable(trusted_.errorString()));
	QVERIFY2(untrusted_.isValid(), qPrintable(untrusted_.errorString()));
	// A certificate from the trusted authority for another host name. It is used by the row whose
	// certificate does not match the server.
	QVERIFY2(trusted_.issueServerCertificate(u"elsewhere"_s, u"DNS:ingest.elsewhere.invalid"_s),
		 qPrintable(trusted_.errorString()));
	QString error;
	// The authority is trusted only within this process's own mount namespace.
	QVERIFY2(trustAuthorityInOwnMountNamespace(trusted_.caFile(), &error), qPrintable(error));
	obs_ = startObsShowing(kShown, kVideo);
	QVERIFY2(obs_->started(), qPrintable(obs_->startError()));
}

void RtmpsStreamingTest::cleanupTestCase()
{
	stopObs(*obs_);
	QCOMPARE(obs_->leaksAtShutdown(), 0L);
}

void RtmpsStreamingTest::init()
{
	// A fresh manager per test function, so no target or shared encoder carries over.
	streaming_ = std::make_unique<StreamingManager>();
	manager_ = &streaming_->manager;
}

void RtmpsStreamingTest::cleanup()
{
	manager_ = nullptr;
	streaming_.reset();
}

void RtmpsStreamingTest::streamsOverTls()
{
	RtmpServer server;
	// The default certificate from the trusted authority, which should pass verification.
	server.setTlsCertificate(trusted_.certificateFile(), trusted_.privateKeyFile());
	QVERIFY2(server.start(), qPrintable(server.error()));

	QVERIFY(streaming_->startLive(manualTarget(u"secure"_s, server.tlsServerUrl(), u"key-secure"_s)));
	QString error;
	QVERIFY2(arrivesAsShown(server, *manager_, u"key-secure"_s, true, &error), qPrintable(error));

	manager_->stopTarget(u"secure"_s);
	QVERIFY(streaming_->waitForReleased(u"secure"_s));
	QCOMPARE(streaming_->status(u"secure"_s), TargetStatus::Stopped);
	// The stream came through the front, not around it.
	QVERIFY(waitUntil([&] { return !server.tlsConnections().isEmpty(); }, kWaitMs));
	const RtmpServer::TlsConnection connection = server.tlsConnections().first();
	// The front saw a TLS handshake and forwarded data to the RTMP server.
	QVERIFY(connection.spokeTls);
	QVERIFY(connection.bytesPassedOn > 0);
}

void RtmpsStreamingTest::certificateThatDoesNotCheckOutFailsTheTarget_data()
{
	QTest::addColumn<bool>("trustedAuthority");
	QTest::addColumn<QString>("certificate");
	QTest::newRow("authority the system does not trust") << false << u"server"_s;
	QTest::newRow("certificate for another host") << true << u"elsewhere"_s;
}

void RtmpsStreamingTest::certificateThatDoesNotCheckOutFailsTheTarget()
{
	QFETCH(bool, trustedAuthority);
	QFETCH(QString, certificate);
	// The row picks the authority and the certificate name: the untrusted authority's own server
	// certificate, or the trusted one issued for another host.
	const TestCertificates &authority = trustedAuthority ? trusted_ : untrusted_;
	RtmpServer server;
	server.setTlsCertificate(authority.certificateFile(certificate), authority.privateKeyFile(certificate));
	QVERIFY2(server.start(), qPrintable(server.error()));
	OutputTarget target = manualTarget(u"checked"_s, server.tlsServerUrl(), u"key-checked"_s);
	// Reconnection is on, yet the checks below expect one connection and a stopped target, so a
	// failed certificate is not retried.
	target.reconnectEnabled = true;
	streaming_->add(target);
	// The spy is set up before the start, so it catches the failure message.
	QSignalSpy messages(manager_, &OutputManager::statusMessage);

	QVERIFY(manager_->startTarget(u"checked"_s));
	QVERIFY(streaming_->waitForReleased(u"checked"_s));
	const OutputTarget *failed = manager_->findTarget(u"checked"_s);
	QCOMPARE(failed->status, TargetStatus::Stopped);
	QCOMPARE(manager_->runtimeStatus(u"checked"_s).outputState, OutputState::Failed);
	// The connection failure, with the host's reason: the certificate.
	QVERIFY2(failed->statusMessage.startsWith(OutputManager::stopFailureText(OBS_OUTPUT_CONNECT_FAILED, QString())),
		 qPrintable(failed->statusMessage));
	QVERIFY2(failed->statusMessage.contains(u"certificate"_s, Qt::CaseInsensitive),
		 qPrintable(failed->statusMessage));
	// The last status message announces the failure with the same text the target stores.
	QCOMPARE(messages.last().value(0).toString(), u"Target checked failed: %1"_s.arg(failed->statusMessage));

	// One connection, over TLS, that the publisher gave up once it saw the certificate: it sent nothing on, and
	// did not come back without TLS.
	QVERIFY(waitUntil([&] { return !server.tlsConnections().isEmpty(); }, kWaitMs));
	const QList<RtmpServer::TlsConnection> connections = server.tlsConnections();
	QCOMPARE(connections.size(), 1);
	QVERIFY(connections.first().spokeTls);
	QCOMPARE(connections.first().bytesPassedOn, 0);
	// No stream reached the RTMP server behind the front.
	QVERIFY(server.streams() && server.streams()->isEmpty());
	QCOMPARE(streaming_->status(u"checked"_s), TargetStatus::Stopped);
}

void RtmpsStreamingTest::sharedEncodersFeedAnRtmpsAndAnRtmpTarget()
{
	RtmpServer server;
	server.setTlsCertificate(trusted_.certificateFile(), trusted_.privateKeyFile());
	QVERIFY2(server.start(), qPrintable(server.error()));
	QVERIFY(streaming_->startLive(manualTarget(u"secure"_s, server.tlsServerUrl(), u"key-secure"_s)));
	QVERIFY(streaming_->startLive(manualTarget(u"plain"_s, server.serverUrl(), u"key-plain"_s)));

	// One set of encoders serves both the RTMPS and the plain RTMP target; the next check finds
	// the same video encoder on both outputs.
	QCOMPARE(manager_->sharedEncoderSetCount(), 1);
	QCOMPARE(obs_output_get_video_encoder(manager_->findRuntime(u"secure"_s)->output),
		 obs_output_get_video_encoder(manager_->findRuntime(u"plain"_s)->output));
	QString error;
	QVERIFY2(arrivesAsShown(server, *manager_, u"key-secure"_s, true, &error), qPrintable(error));
	QVERIFY2(arrivesAsShown(server, *manager_, u"key-plain"_s, false, &error), qPrintable(error));

	manager_->stopAllTargets();
	QVERIFY(streaming_->waitForReleased(u"secure"_s));
	QVERIFY(streaming_->waitForReleased(u"plain"_s));
	// The shared set is gone once both targets have released.
	QCOMPARE(manager_->sharedEncoderSetCount(), 0);
}

QTEST_GUILESS_MAIN(RtmpsStreamingTest)
#include "tst_RtmpsStreaming.moc"
