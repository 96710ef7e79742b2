// QtTest pulls in the compiler's intrinsics, which must come before libobs's SIMD aliases.
#include <QtTest>

#include <comments/CommentViewerLocator.hpp>
#include <tests/comments/CommentsTestSupport.hpp>
#include <tests/fixtures/LogCapture.hpp>

#include <QDeadlineTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using vrx::testing::LogLevel;
using vrx::testing::ViewerFiles;

namespace {

// Generous deadline, 10 s, used both by searchReturnsAtOnce before it starts releasing a stuck
// search and by the QTRY wait for a detached script run to be recorded.
constexpr int kWaitMs = 10000;

// Where an installation is written: the folder named by VRX_COMMENT_VIEWER_DIR, stored under
// "env", or one of the two per-user folders under the folder LOCALAPPDATA points at.
enum class Place { Env, Standard, Twitch };

} // namespace

// Every test gets a fresh temporary folder and an environment with the locator's variables
// cleared, then sets only the variables it needs, so no row depends on what an earlier row or the
// host left behind.
class CommentViewerLocatorTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void init();
	void cleanup();

	void checksEachFileOfAnInstallation_data();
	void checksEachFileOfAnInstallation();
	void searchesTheNamedFolderThenThePerUserFolders_data();
	void searchesTheNamedFolderThenThePerUserFolders();
	void namedFolderMustBeAbsoluteAndIsCanonicalised();
	void refusesScriptsThatLinkOutOfTheFolder_data();
	void refusesScriptsThatLinkOutOfTheFolder();
	void readsOnlyRegularFiles_data();
	void readsOnlyRegularFiles();
	void passesOverAFileItCannotOpenAtOnce_data();
	void passesOverAFileItCannotOpenAtOnce();
	void addressesWithoutAnInstallation();
	void launcherWarnsAndStartsNothing_data();
	void launcherWarnsAndStartsNothing();
	void launcherStartsTheScriptDetachedInTheFolder_data();
	void launcherStartsTheScriptDetachedInTheFolder();

private:
	// Only joins a relative name onto the temporary folder; nothing is created, so callers make
	// folders through the support writers or QDir::mkpath.
	QString folder(const QString &name) const { return QDir(dir_->path()).filePath(name); }
	// Searches the named folder on a thread of its own, so that a search that waits can be let go by the test:
	// past a generous deadline, release runs until the search returns. Whether it returned before the deadline.
	static bool searchReturnsAtOnce(const QString &viewer, const std::function<void()> &release, bool *found);

	// Recreated in init and dropped in cleanup, which removes everything a test wrote there, links
	// and FIFOs included.
	std::unique_ptr<QTemporaryDir> dir_;
};

void CommentViewerLocatorTest::init()
{
	dir_ = std::make_unique<QTemporaryDir>();
	QVERIFY(dir_->isValid());
	// These three variables steer the locator and the launcher; clearing them here keeps values
	// from a previous test or from the host environment out of every row.
	qunsetenv("VRX_COMMENT_VIEWER_DIR");
	qunsetenv("LOCALAPPDATA");
	qunsetenv("SystemRoot");
	// Tests that expect an empty log or one exact warning must see only their own output.
	vrx::testing::clearCapturedLog();
}

void CommentViewerLocatorTest::cleanup()
{
	dir_.reset();
}

bool CommentViewerLocatorTest::searchReturnsAtOnce(const QString &viewer, const std::function<void()> &release,
						   bool *found)
{
	// Atomic because the search thread writes it while this thread polls it.
	std::atomic<bool> returned = false;
	// Capturing by reference is sound only because the thread is joined below before any captured
	// local goes out of scope.
	std::thread search([&] {
		*found = vrx::locateCommentViewerDirectory(viewer, QString()).has_value();
		returned = true;
	});
	const QDeadlineTimer deadline(kWaitMs);
	// qWait keeps the event loop running between 10 ms polls until the search returns or the
	// deadline passes.
	while (!returned && !deadline.hasExpired()) {
		QTest::qWait(10);
	}
	// Taken before any release, so a search that only returned because it was released does not
	// count as returning at once.
	const bool returnedInTime = returned;
	// Keeps releasing until the search ends; a single release could come before the search reaches
	// its blocking open, and without this loop join could block for good.
	while (!returned) {
		release();
		QTest::qWait(10);
	}
	search.join();
	return returnedInTime;
}

void CommentViewerLocatorTest::checksEachFileOfAnInstallation_data()
{
	QTest::addColumn<ViewerFiles>("files");
	QTest::addColumn<bool>("accepted");
	QTest::addColumn<bool>("alternate");

	// Starts from the default ViewerFiles, which the first row shows is a complete installation,
	// and applies one change, so each row refuses for exactly one reason.
	auto with = [](auto change) {
		ViewerFiles files;
		change(files);
		return files;
	};
	// Rows "no package" and "empty package" differ only in a null versus an empty QByteArray.
	auto package = [&](const QByteArray &json) {
		return with([&](ViewerFiles &f) { f.package = json; });
	};
	auto profile = [&](const QByteArray &json) {
		return with([&](ViewerFiles &f) { f.profile = json; });
	};
	// 128 characters is the longest version accepted; the "version of 129" row adds one 'v' to the
	// same value and is refused.
	const QByteArray longest = QByteArray(128, 'v');

	QTest::newRow("complete, no profile") << ViewerFiles() << true << false;
	QTest::newRow("no start script") << with([](ViewerFiles &f) { f.startScript = false; }) << false << false;
	QTest::newRow("no server script") << with([](ViewerFiles &f) { f.serverScript = false; }) << false << false;
	QTest::newRow("no package") << package(QByteArray()) << false << false;
	QTest::newRow("empty package") << package("") << false << false;
	QTest::newRow("package not json") << package("{name") << false << false;
	QTest::newRow("package an array") << package("[]") << false << false;
	QTest::newRow("name with a leading blank")
		<< package(R"({"name": " vrx-comment-viewer", "version": "1"})") << false << false;
	QTest::newRow("other name") << package(R"({"name": "comment-viewer", "version": "1"})") << false << false;
	QTest::newRow("blank version") << package(R"({"name": "vrx-comment-viewer", "version": "   "})") << false
				       << false;
	QTest::newRow("version of 128") << package(R"({"name": "vrx-comment-viewer", "version": ")" + longest + "\"}")
					<< true << false;
	QTest::newRow("version of 129") << package(R"({"name": "vrx-comment-viewer", "version": ")" + longest + "v\"}")
					<< false << false;
	// Name and version are valid here; only the 65536-byte pad pushes the file over 64 KiB, so the
	// refusal comes from its size alone.
	QTest::newRow("package over 64 KiB") << package(R"({"name": "vrx-comment-viewer", "version": "1", "pad": ")" +
							QByteArray(65536, 'x') + "\"}")
					     << false << false;
	// Accepted profiles pair instance and edition with port 17321, as standard/standard or
	// youtube/youtube; the alternate profile gives 17325, while a twitch instance with another
	// edition or with 17321, or a standard instance on 17325, is refused.
	QTest::newRow("standard profile")
		<< profile(vrx::testing::runtimeProfile(u"standard"_s, u"standard"_s, 17321)) << true << false;
	QTest::newRow("youtube profile") << profile(vrx::testing::runtimeProfile(u"youtube"_s, u"youtube"_s, 17321))
					 << true << false;
	QTest::newRow("alternate profile") << profile(vrx::testing::alternateProfile()) << true << true;
	QTest::newRow("alternate instance, other edition")
		<< profile(vrx::testing::runtimeProfile(u"twitch"_s, u"youtube"_s, 17325)) << false << false;
	QTest::newRow("alternate instance, standard port")
		<< profile(vrx::testing::runtimeProfile(u"twitch"_s, u"standard"_s, 17321)) << false << false;
	QTest::newRow("standard instance, alternate port")
		<< profile(vrx::testing::runtimeProfile(u"standard"_s, u"standard"_s, 17325)) << false << false;
	QTest::newRow("empty profile") << profile("") << false << false;
	// Only schemaVersion 1 with a numeric port passes; the same fields with version 2 or with the
	// port as text are refused.
	QTest::newRow("schema version 2")
		<< profile(R"({"schemaVersion": 2, "instance": "standard", "edition": "standard", "port": 17321})")
		<< false << false;
	QTest::newRow("port as text")
		<< profile(R"({"schemaVersion": 1, "instance": "standard", "edition": "standard", "port": "17321"})")
		<< false << false;
	// Same valid profile padded with 16384 bytes so the file goes over 16 KiB.
	QTest::newRow("profile over 16 KiB")
		<< profile(R"({"schemaVersion": 1, "instance": "standard", "edition": "standard", "port": 17321, "pad": ")" +
			   QByteArray(16384, 'x') + "\"}")
		<< false << false;
}

void CommentViewerLocatorTest::checksEachFileOfAnInstallation()
{
	QFETCH(ViewerFiles, files);
	QFETCH(bool, accepted);
	QFETCH(bool, alternate);
	const QString viewer = folder(u"viewer"_s);
	QVERIFY(vrx::testing::writeViewerInstallation(viewer, files));

	// Reads the one folder given, with no search through the environment or per-user folders.
	const std::optional<vrx::CommentViewerInstallation> found = vrx::readCommentViewerDirectory(viewer, true);
	QCOMPARE(found.has_value(), accepted);
	if (found) {
		QCOMPARE(found->directory, viewer);
		QCOMPARE(found->alternateProfile, alternate);
		// The base URL follows the profile: 17325 for the alternate profile, 17321 otherwise,
		// including when there is no profile file at all.
		QCOMPARE(found->baseUrl, QUrl(alternate ? u"http://127.0.0.1:17325"_s : u"http://127.0.0.1:17321"_s));
	}
	// Checking writes nothing to the log.
	QVERIFY(vrx::testing::capturedLog().isEmpty());
}

void CommentViewerLocatorTest::searchesTheNamedFolderThenThePerUserFolders_data()
{
	// places and profiles are parallel lists indexed together; namedFolderComplete only decides
	// whether the Env installation gets its server script.
	QTest::addColumn<QList<Place>>("places");
	QTest::addColumn<QList<QByteArray>>("profiles");
	QTest::addColumn<bool>("namedFolderComplete");
	QTest::addColumn<QString>("expectedFolder"); // empty: none found
	QTest::addColumn<int>("expectedPort");

	// A null profile leaves the default, which reads like the "complete, no profile" row above and
	// serves on 17321.
	const QByteArray standard;
	const QByteArray alternate = vrx::testing::alternateProfile();
	QTest::newRow("named folder first") << QList<Place>{Place::Env, Place::Standard}
					    << QList<QByteArray>{standard, standard} << true << u"env"_s << 17321;
	// The named folder lacks a server script, so it is passed over and the standard per-user
	// folder is found instead.
	QTest::newRow("named folder without server script falls back")
		<< QList<Place>{Place::Env, Place::Standard} << QList<QByteArray>{standard, standard} << false
		<< u"local/VRXCommentViewer"_s << 17321;
	QTest::newRow("standard folder with the alternate profile")
		<< QList<Place>{Place::Standard} << QList<QByteArray>{alternate} << true << u"local/VRXCommentViewer"_s
		<< 17325;
	// A twitch folder only counts with the alternate profile; with the default one nothing is
	// found.
	QTest::newRow("twitch folder with the standard profile")
		<< QList<Place>{Place::Twitch} << QList<QByteArray>{standard} << true << QString() << 0;
	QTest::newRow("twitch folder with the alternate profile")
		<< QList<Place>{Place::Twitch} << QList<QByteArray>{alternate} << true
		<< u"local/VRXTwitchCommentViewer"_s << 17325;
	// With both per-user folders present the standard one wins, even though the twitch one holds a
	// valid alternate profile.
	QTest::newRow("standard folder before twitch folder")
		<< QList<Place>{Place::Standard, Place::Twitch} << QList<QByteArray>{standard, alternate} << true
		<< u"local/VRXCommentViewer"_s << 17321;
	QTest::newRow("nothing installed") << QList<Place>{} << QList<QByteArray>{} << true << QString() << 0;
}

void CommentViewerLocatorTest::searchesTheNamedFolderThenThePerUserFolders()
{
	QFETCH(QList<Place>, places);
	QFETCH(QList<QByteArray>, profiles);
	QFETCH(bool, namedFolderComplete);
	QFETCH(QString, expectedFolder);
	QFETCH(int, expectedPort);
	// name starts as "env" and is replaced only for the two per-user places.
	for (qsizetype i = 0; i < places.size(); ++i) {
		ViewerFiles files;
		files.profile = profiles[i];
		QString name = u"env"_s;
		if (places[i] == Place::Env) {
			files.serverScript = namedFolderComplete;
		} else {
			name = places[i] == Place::Standard ? u"local/VRXCommentViewer"_s
							    : u"local/VRXTwitchCommentViewer"_s;
		}
		QVERIFY(vrx::testing::writeViewerInstallation(folder(name), files));
	}
	// LOCALAPPDATA must name an existing folder even in the "nothing installed" row, where no
	// installation created it.
	QDir().mkpath(folder(u"local"_s));
	// Leading and trailing blanks are added to both values; since the rows still expect these
	// folders to be found, the locator has to trim whitespace around each variable.
	qputenv("VRX_COMMENT_VIEWER_DIR", (u"  "_s + folder(u"env"_s) + u' ').toUtf8());
	qputenv("LOCALAPPDATA", (folder(u"local"_s) + u' ').toUtf8());

	const std::optional<vrx::CommentViewerInstallation> found = vrx::findCommentViewerInstallation();
	QCOMPARE(found.has_value(), !expectedFolder.isEmpty());
	// The yes/no query must agree with the full search in every row.
	QCOMPARE(vrx::isCommentViewerInstalled(), found.has_value());
	if (found) {
		// The named folder is canonical; the temporary folder may itself lie behind a link.
		QCOMPARE(QFileInfo(found->directory).canonicalFilePath(),
			 QFileInfo(folder(expectedFolder)).canonicalFilePath());
		// Both addresses follow the found installation's port, and the page lives at /viewer.
		QCOMPARE(vrx::commentViewerBaseUrl().port(), expectedPort);
		QCOMPARE(vrx::commentViewerPageUrl(), QUrl(u"http://127.0.0.1:%1/viewer"_s.arg(expectedPort)));
	}
}

void CommentViewerLocatorTest::namedFolderMustBeAbsoluteAndIsCanonicalised()
{
	// "linked" is a symbolic link to "real", giving a path to the same installation that does not
	// look like its canonical one.
	QVERIFY(vrx::testing::writeViewerInstallation(folder(u"real/viewer"_s)));
	QVERIFY(QFile::link(folder(u"real"_s), folder(u"linked"_s)));

	// A relative folder would resolve against whatever the host's working folder is: it is not tried.
	QVERIFY(QDir::setCurrent(folder(u"real"_s)));
	QVERIFY(!vrx::locateCommentViewerDirectory(u"viewer"_s, QString()));
	QVERIFY(!vrx::locateCommentViewerDirectory(u"./viewer"_s, QString()));

	// A path through a link and a ".." is accepted and reported as the canonical path of the real
	// folder.
	const std::optional<vrx::CommentViewerInstallation> found =
		vrx::locateCommentViewerDirectory(folder(u"linked/../linked/viewer"_s), QString());
	QVERIFY(found);
	QCOMPARE(found->directory, QFileInfo(folder(u"real/viewer"_s)).canonicalFilePath());
}

void CommentViewerLocatorTest::refusesScriptsThatLinkOutOfTheFolder_data()
{
	QTest::addColumn<QString>("script");
	// "elsewhere" lies outside the viewer folder; the last row's target is inside it.
	QTest::addColumn<QString>("target"); // relative to the test's folder
	QTest::addColumn<bool>("accepted");
	QTest::newRow("start script outside") << u"start-hidden.vbs"_s << u"elsewhere/any.vbs"_s << false;
	QTest::newRow("server script outside") << u"start-server-hidden.vbs"_s << u"elsewhere/any.vbs"_s << false;
	QTest::newRow("link inside the folder") << u"start-hidden.vbs"_s << u"viewer/scripts/start.vbs"_s << true;
}

void CommentViewerLocatorTest::refusesScriptsThatLinkOutOfTheFolder()
{
	QFETCH(QString, script);
	QFETCH(QString, target);
	QFETCH(bool, accepted);
	const QString viewer = folder(u"viewer"_s);
	QVERIFY(vrx::testing::writeViewerInstallation(viewer));
	QDir().mkpath(QFileInfo(folder(target)).path());
	// QFile::link fails when the link name already exists, so the script written by the
	// installation is removed first.
	QFile::remove(QDir(viewer).filePath(script));
	// The link points at an existing empty file, so any refusal comes only from where the link
	// leads.
	QFile written(folder(target));
	QVERIFY(written.open(QIODevice::WriteOnly));
	written.close();
	QVERIFY(QFile::link(folder(target), QDir(viewer).filePath(script)));

	// Checked both directly and through the search driven by VRX_COMMENT_VIEWER_DIR, which must
	// give the same answer.
	QCOMPARE(vrx::isCommentViewerDirectory(viewer), accepted);
	qputenv("VRX_COMMENT_VIEWER_DIR", viewer.toUtf8());
	QCOMPARE(vrx::isCommentViewerInstalled(), accepted);
}

void CommentViewerLocatorTest::readsOnlyRegularFiles_data()
{
	QTest::addColumn<QString>("name");
	// Both files are read for their content, so either can be swapped for something other than a
	// regular file.
	QTest::newRow("runtime profile") << u"runtime-profile.json"_s;
	QTest::newRow("package") << u"package.json"_s;
}

void CommentViewerLocatorTest::readsOnlyRegularFiles()
{
	QFETCH(QString, name);
	const QString viewer = folder(u"viewer"_s);
	QVERIFY(vrx::testing::writeViewerInstallation(viewer));
	const QByteArray fifo = QDir(viewer).filePath(name).toLocal8Bit();
	QFile::remove(QString::fromLocal8Bit(fifo));
	// A FIFO takes the file's place; a blocking open for reading would wait until some writer
	// opens it.
	QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);

	// Starting at true means the later !found check shows the search really reported no
	// installation.
	bool found = true;
	const bool returnedInTime = searchReturnsAtOnce(
		viewer,
		[&fifo] {
			// A writer that comes and goes lets the reader's open return, and its read end at once.
			const int writer = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
			// With no reader waiting, a nonblocking write-only open of a FIFO fails, so this only
			// releases a search already stuck in its open.
			if (writer >= 0) {
				::close(writer);
			}
		},
		&found);
	// The search has to pass over the FIFO without waiting and must not count a folder whose file
	// is a FIFO.
	QVERIFY2(returnedInTime, "the search waited for a writer of the FIFO");
	QVERIFY(!found);
}

void CommentViewerLocatorTest::passesOverAFileItCannotOpenAtOnce_data()
{
	// Same two file names as the FIFO test.
	readsOnlyRegularFiles_data();
}

// A program that holds a lease on a file is told when someone opens it, and a plain open waits until it lets go
// (up to the kernel's lease-break time, 45 s by default). Whatever stands at a path can make an open wait like
// this, not only a FIFO, and no earlier look at the path can tell.
void CommentViewerLocatorTest::passesOverAFileItCannotOpenAtOnce()
{
	QFETCH(QString, name);
	const QString viewer = folder(u"viewer"_s);
	vrx::testing::ViewerFiles files;
	// An explicit profile makes runtime-profile.json exist as a regular file, so it too can be
	// leased.
	files.profile = vrx::testing::runtimeProfile(u"standard"_s, u"standard"_s, 17321);
	QVERIFY(vrx::testing::writeViewerInstallation(viewer, files));
	const QByteArray path = QDir(viewer).filePath(name).toLocal8Bit();

	// The holder is this process: the notice it gets of an open is the default SIGIO, which would end it.
	struct sigaction ignore = {};
	ignore.sa_handler = SIG_IGN;
	struct sigaction previous = {};
	QCOMPARE(::sigaction(SIGIO, &ignore, &previous), 0);
	// Restores the previous SIGIO handling on every exit from the test, including QSKIP and failed
	// checks.
	const auto restore = qScopeGuard([&previous] { ::sigaction(SIGIO, &previous, nullptr); });
	const int holder = ::open(path.constData(), O_RDONLY);
	QVERIFY(holder >= 0);
	const auto close = qScopeGuard([holder] { ::close(holder); });
	// A write lease is broken by any other open of the file, reads included, so the search's
	// read-only open is the one that would wait.
	if (::fcntl(holder, F_SETLEASE, F_WRLCK) != 0) {
		QSKIP(qPrintable(
			u"this file system gives no leases: %1"_s.arg(QString::fromLocal8Bit(strerror(errno)))));
	}

	bool found = true;
	const bool returnedInTime =
		searchReturnsAtOnce(viewer, [holder] { ::fcntl(holder, F_SETLEASE, F_UNLCK); }, &found);
	QVERIFY2(returnedInTime, "the search waited for the file's holder to let go");
	QVERIFY(!found);

	// Once it is free, the same folder counts.
	QCOMPARE(::fcntl(holder, F_SETLEASE, F_UNLCK), 0);
	QVERIFY(vrx::locateCommentViewerDirectory(viewer, QString()).has_value());
}

void CommentViewerLocatorTest::addressesWithoutAnInstallation()
{
	// LOCALAPPDATA points at a folder with no per-user installations, and init has cleared
	// VRX_COMMENT_VIEWER_DIR, so nothing can be found.
	qputenv("LOCALAPPDATA", dir_->path().toUtf8());
	QVERIFY(!vrx::isCommentViewerInstalled());
	// Without an installation, addresses fall back to port 17321, and the integration address is
	// the base with its API path appended.
	QCOMPARE(vrx::commentViewerBaseUrl(), QUrl(u"http://127.0.0.1:17321"_s));
	QCOMPARE(vrx::commentViewerPageUrl(), QUrl(u"http://127.0.0.1:17321/viewer"_s));
	QCOMPARE(vrx::commentViewerIntegrationUrl(vrx::commentViewerBaseUrl()),
		 QUrl(u"http://127.0.0.1:17321/api/integrations/obs/v1"_s));
}

void CommentViewerLocatorTest::launcherWarnsAndStartsNothing_data()
{
	QTest::addColumn<bool>("installed");
	// Each row takes away exactly one of the two things a launch needs, so the warning identifies
	// which one was missing.
	QTest::addColumn<bool>("scriptHostPresent");
	QTest::addColumn<QString>("warning");
	QTest::newRow("not installed") << false << true
				       << u"VRX Comment Viewer directory not found. Set VRX_COMMENT_VIEWER_DIR."_s;
	QTest::newRow("no script host") << true << false
					<< u"Windows Script Host was not found; VRX Comment Viewer was not launched."_s;
}

void CommentViewerLocatorTest::launcherWarnsAndStartsNothing()
{
	QFETCH(bool, installed);
	QFETCH(bool, scriptHostPresent);
	QFETCH(QString, warning);
	// The fake script host appends a line to this file on each run, so a missing file means
	// nothing was started.
	const QString record = folder(u"runs.txt"_s);
	if (installed) {
		QVERIFY(vrx::testing::writeViewerInstallation(folder(u"viewer"_s)));
		qputenv("VRX_COMMENT_VIEWER_DIR", folder(u"viewer"_s).toUtf8());
	}
	if (scriptHostPresent) {
		QVERIFY(vrx::testing::writeFakeScriptHost(folder(u"windows"_s), record, folder(u"started"_s)));
		qputenv("SystemRoot", folder(u"windows"_s).toUtf8());
	}

	// Both launchers must refuse, not only the viewer one.
	QVERIFY(!vrx::launchCommentViewer());
	QVERIFY(!vrx::launchCommentViewerServer());
	QVERIFY(vrx::testing::logContains(LogLevel::Warning, warning));
	QVERIFY(!QFile::exists(record));
}

void CommentViewerLocatorTest::launcherStartsTheScriptDetachedInTheFolder_data()
{
	QTest::addColumn<bool>("server");
	QTest::addColumn<QString>("script");
	QTest::newRow("viewer") << false << u"start-hidden.vbs"_s;
	QTest::newRow("server") << true << u"start-server-hidden.vbs"_s;
}

void CommentViewerLocatorTest::launcherStartsTheScriptDetachedInTheFolder()
{
	QFETCH(bool, server);
	QFETCH(QString, script);
	const QString viewer = folder(u"viewer"_s);
	const QString record = folder(u"runs.txt"_s);
	QVERIFY(vrx::testing::writeViewerInstallation(viewer));
	QVERIFY(vrx::testing::writeFakeScriptHost(folder(u"windows"_s), record, folder(u"started"_s)));
	qputenv("VRX_COMMENT_VIEWER_DIR", viewer.toUtf8());
	qputenv("SystemRoot", folder(u"windows"_s).toUtf8());

	QVERIFY(server ? vrx::launchCommentViewerServer() : vrx::launchCommentViewer());
	// The script is started detached, so the run is recorded some time after the launcher returns;
	// this polls for exactly one run.
	QTRY_COMPARE_WITH_TIMEOUT(vrx::testing::scriptHostRuns(record).size(), 1, kWaitMs);
	const QString canonical = QFileInfo(viewer).canonicalFilePath();
	// Each record is the working folder, a bar, then the script path; both are canonical, which
	// shows the script is run from inside its own folder.
	QCOMPARE(vrx::testing::scriptHostRuns(record).first(), canonical + u'|' + QDir(canonical).filePath(script));
	// A successful launch writes nothing to the log.
	QVERIFY(vrx::testing::capturedLog().isEmpty());
}

QTEST_MAIN(CommentViewerLocatorTest)
#include "tst_CommentViewerLocator.moc"
