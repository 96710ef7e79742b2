/*
 * Checks the small painted widgets of a dock's target row (platform badges, the status light, the
 * action, all-streams and menu buttons) together with the logo images and the free helper
 * functions they use. Most tests build a widget under a throw-away parent, grab it to an image,
 * save that image as an artifact and sample chosen pixels against expected colours within a
 * tolerance. Logos are reached through shared free functions backed by a cache, so every test
 * function starts by pointing that cache at the data folder and emptying it. Each test can then
 * pick its own folder and get logos loaded from it.
 */
#include <QtTest>

#include <tests/ui/docks/DockTestSupport.hpp>

#include <ui/docks/PlatformBadge.hpp>
#include <ui/docks/PlatformLogos.hpp>
#include <ui/docks/ReferenceActionButton.hpp>
#include <ui/docks/ReferenceAllButton.hpp>
#include <ui/docks/ReferenceMenuButton.hpp>
#include <ui/docks/ReferencePainting.hpp>
#include <ui/docks/StatusLight.hpp>

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

using namespace vrx;
using namespace vrx::testing;
using namespace Qt::StringLiterals;

namespace {

// Logos are read from the source tree's data folder; the fallback rows point the loader at an
// empty temporary folder instead.
const QString kDataFolder = QStringLiteral(VRX_SOURCE_DIR "/data");

// Takes the addresses QDesktopServices would open.
class UrlCatcher : public QObject {
	Q_OBJECT

public:
	// Kept in call order, so the dashboard test can compare the whole list at once.
	QList<QUrl> opened;

public Q_SLOTS:
	// Registered as the https handler by slot name, so QDesktopServices calls this slot instead of
	// starting a browser.
	void open(const QUrl &url) { opened.append(url); }
};

} // namespace

// The painted row widgets, the badge keys and links, and the logo images.
class PlatformBadgeTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void init();
	void cleanupTestCase();

	void badgeKeysLettersAndLinks_data();
	void badgeKeysLettersAndLinks();
	void onlyLinkBadgesOpenTheirDashboard();
	void sameBadgeRepaintsOnce();
	void logosAndTheirFallbacksArePainted_data();
	void logosAndTheirFallbacksArePainted();
	void logoFilesAreTheGeneratorsPictures();
	void lightGlowsInItsColourAndRepaintsOnlyOnChange();
	void actionGlyphFollowsTheText_data();
	void actionGlyphFollowsTheText();
	void allToggleColoursFollowItsMode();
	void channelGuessFromFreeTexts_data();
	void channelGuessFromFreeTexts();
	void stylesAndGeometry();
	void artifactOfEveryWidget();
};

// Runs before every test function: setting the folder and then releasing the cached pixmaps makes
// the next logo request load again from kDataFolder, undoing a row that pointed at an empty
// folder.
void PlatformBadgeTest::init()
{
	setLogoDataFolder(kDataFolder);
	releasePlatformLogos();
}

void PlatformBadgeTest::cleanupTestCase()
{
	// Leaves no cached logo pixmaps behind after the last test.
	releasePlatformLogos();
}

void PlatformBadgeTest::badgeKeysLettersAndLinks_data()
{
	QTest::addColumn<QString>("platformId");
	QTest::addColumn<QString>("name");
	QTest::addColumn<QString>("key");
	QTest::addColumn<QString>("letters");
	QTest::addColumn<QString>("accessibleName");
	QTest::addColumn<QString>("tooltip");

	// Blank id and name give an empty key, "?" as letters and no tooltip.
	QTest::newRow("blank") << QString() << QString() << QString() << u"?"_s << u"? platform"_s << QString();
	// The key is the trimmed, lower-cased id (" Twitch " gives "twitch"); the letters are the
	// name's first three characters upper-cased ("My channel" gives "MY ").
	QTest::newRow("twitch with blanks")
		<< u" Twitch "_s << u"My channel"_s << u"twitch"_s << u"MY "_s << u"Twitch - open Creator Dashboard"_s
		<< u"Open Twitch Creator Dashboard"_s;
	QTest::newRow("youtube") << u"youtube"_s << u"yt"_s << u"youtube"_s << u"YT"_s
				 << u"YouTube - open YouTube Studio"_s << u"Open YouTube Studio"_s;
	// A custom id takes its key from a name naming a known platform ("  tikTOK " gives "tiktok"),
	// while a known id such as kick wins over a name "TikTok".
	QTest::newRow("custom named tiktok")
		<< u"custom"_s << u"  tikTOK "_s << u"tiktok"_s << u"TIK"_s << u"TikTok platform"_s << QString();
	QTest::newRow("kick named tiktok")
		<< u"kick"_s << u"TikTok"_s << u"kick"_s << u"TIK"_s << u"Kick platform"_s << QString();
	QTest::newRow("custom") << u"custom"_s << u"Radio Free"_s << u"custom"_s << u"RAD"_s << u"RAD platform"_s
				<< QString();
	// An unknown id passes through lower-cased, and its letters keep markup characters as text
	// ("<b>x</b>" gives "<B>").
	QTest::newRow("unknown platform")
		<< u"Other"_s << u"<b>x</b>"_s << u"other"_s << u"<B>"_s << u"<B> platform"_s << QString();
}

void PlatformBadgeTest::badgeKeysLettersAndLinks()
{
	QFETCH(QString, platformId);
	QFETCH(QString, name);
	QFETCH(QString, key);
	QFETCH(QString, letters);
	QFETCH(QString, accessibleName);
	QFETCH(QString, tooltip);

	QCOMPARE(badgePlatformKey(platformId, name), key);
	QWidget parent;
	PlatformBadge badge(platformId, name, &parent);
	QCOMPARE(badge.platformKey(), key);
	QCOMPARE(badge.fallbackText(), letters);
	QCOMPARE(badge.accessibleName(), accessibleName);
	QCOMPARE(badge.toolTip(), tooltip);
	QCOMPARE(badge.size(), QSize(30, 30));
	// Only the youtube and twitch keys are links: they get a pointing cursor, strong focus and
	// mouse events; every other badge passes mouse events to the widget beneath.
	const bool link = key == u"youtube"_s || key == u"twitch"_s;
	QCOMPARE(badge.cursor().shape(), link ? Qt::PointingHandCursor : Qt::ArrowCursor);
	QCOMPARE(badge.testAttribute(Qt::WA_TransparentForMouseEvents), !link);
	QCOMPARE(badge.focusPolicy(), link ? Qt::StrongFocus : Qt::NoFocus);
}

void PlatformBadgeTest::onlyLinkBadgesOpenTheirDashboard()
{
	UrlCatcher catcher;
	// Unset again before the comparison so the handler does not outlive the local catcher.
	QDesktopServices::setUrlHandler(u"https"_s, &catcher, "open");
	QWidget parent;
	PlatformBadge youtube(u"youtube"_s, u"Main"_s, &parent);
	PlatformBadge twitch(u"twitch"_s, u"Main"_s, &parent);
	PlatformBadge custom(u"custom"_s, u"Main"_s, &parent);
	PlatformBadge kick(u"kick"_s, u"Main"_s, &parent);
	// Custom is tried both by click and through openPlatformDashboard, kick through the function
	// only; just the two link badges' URLs arrive, in click order.
	youtube.click();
	twitch.click();
	custom.click();
	openPlatformDashboard(kick);
	openPlatformDashboard(custom);
	QDesktopServices::unsetUrlHandler(u"https"_s);
	QCOMPARE(catcher.opened,
		 (QList<QUrl>{QUrl(u"https://studio.youtube.com/"_s), QUrl(u"https://dashboard.twitch.tv/"_s)}));
}

void PlatformBadgeTest::sameBadgeRepaintsOnce()
{
	QWidget window;
	auto *badge = new PlatformBadge(u"custom"_s, u"One"_s, &window);
	window.show();
	QVERIFY(QTest::qWaitForWindowExposed(&window));
	// Counting starts after the window is exposed, so the first show's paints are not counted.
	PaintCounter paints(badge);
	// The first call changes custom to twitch and must schedule one repaint; the identical second
	// call changes nothing, and the wait confirms no late second paint.
	badge->setPlatform(u"twitch"_s, u"Two"_s);
	badge->setPlatform(u"twitch"_s, u"Two"_s);
	QTRY_COMPARE(paints.count, 1);
	QTest::qWait(50);
	QCOMPARE(paints.count, 1);
}

void PlatformBadgeTest::logosAndTheirFallbacksArePainted_data()
{
	QTest::addColumn<bool>("withImages");
	QTest::addColumn<QString>("platformId");
	QTest::addColumn<QPoint>("point");
	QTest::addColumn<QColor>("colour");

	// Inside each logo's tile, away from its white mark.
	QTest::newRow("youtube logo") << true << u"youtube"_s << QPoint(4, 15) << QColor(0xe5, 0x2d, 0x27);
	// Each logo row samples one tile pixel against its expected colour at the default tolerance.
	QTest::newRow("twitch logo") << true << u"twitch"_s << QPoint(6, 15) << QColor(0x91, 0x46, 0xff);
	QTest::newRow("kick logo") << true << u"kick"_s << QPoint(5, 15) << QColor(0x53, 0xfc, 0x18);
	QTest::newRow("tiktok logo") << true << u"tiktok"_s << QPoint(6, 8) << QColor(0x12, 0x12, 0x16);
	// Without the files: the dark plate; the plate's corner stays transparent.
	QTest::newRow("youtube letters") << false << u"youtube"_s << QPoint(5, 6) << QColor(0x15, 0x1b, 0x20);
	// Without files every known platform still gets the dark plate; tiktok additionally draws a
	// light note whose head and stem are sampled.
	QTest::newRow("kick plate") << false << u"kick"_s << QPoint(5, 6) << QColor(0x15, 0x1b, 0x20);
	QTest::newRow("tiktok note head") << false << u"tiktok"_s << QPoint(14, 20) << QColor(0xdc, 0xe2, 0xe8);
	QTest::newRow("tiktok stem") << false << u"tiktok"_s << QPoint(17, 13) << QColor(0xdc, 0xe2, 0xe8);
	QTest::newRow("plate corner") << false << u"custom"_s << QPoint(0, 0) << QColor(0, 0, 0, 0);
}

void PlatformBadgeTest::logosAndTheirFallbacksArePainted()
{
	QFETCH(bool, withImages);
	QFETCH(QString, platformId);
	QFETCH(QPoint, point);
	QFETCH(QColor, colour);

	// An empty temporary folder has no logo files, so the same badge paints its fallback; the
	// folder lives until the end, after the badge has been grabbed.
	QTemporaryDir empty;
	setLogoDataFolder(withImages ? kDataFolder : empty.path());
	QWidget parent;
	PlatformBadge badge(platformId, u"Main show"_s, &parent);
	const QImage picture = badge.grab().toImage();
	// Artifact names combine platform and mode, for example "badge-kick-fallback".
	saveDockArtifact(QPixmap::fromImage(picture),
			 u"badge-%1-%2"_s.arg(platformId, withImages ? u"logo"_s : u"fallback"_s));
	QVERIFY2(closeColour(picture.pixelColor(point), colour), qPrintable(colourText(picture.pixelColor(point))));
	// Both pixmap getters report null exactly when the folder lacks the files, so both follow
	// withImages.
	QCOMPARE(youtubeIconPixmap().isNull(), !withImages);
	QCOMPARE(kickBadgePixmap().isNull(), !withImages);
	if (withImages) {
		// With the files present the kick pixmap must fit within 48 by 48 pixels.
		QVERIFY(kickBadgePixmap().width() <= 48 && kickBadgePixmap().height() <= 48);
	}
}

void PlatformBadgeTest::logoFilesAreTheGeneratorsPictures()
{
	QTemporaryDir folder;
	QProcess generator;
	// Runs the built generator with a fresh output folder, allowing it 30 seconds and requiring
	// exit code 0.
	generator.start(QStringLiteral(VRX_BINARY_DIR "/ui/docks/vrx-draw-platform-logos"), {folder.path()});
	QVERIFY(generator.waitForFinished(30000));
	QCOMPARE(generator.exitCode(), 0);
	for (const QString &name : {u"youtube-icons-2x.png"_s, u"twitch-glitch-purple.png"_s, u"kick-icon-green.png"_s,
				    u"tiktok-personal.png"_s, u"settings-button.png"_s}) {
		// Both images are converted to ARGB32, so pixelColor reads the same format whichever way
		// each file was saved.
		const QImage drawn = QImage(QDir(folder.path()).filePath(name)).convertToFormat(QImage::Format_ARGB32);
		const QImage kept = QImage(kDataFolder + u"/ui/"_s + name).convertToFormat(QImage::Format_ARGB32);
		// Checked first: two null images would have equal 0 by 0 sizes and no differing pixels,
		// and would pass.
		QVERIFY2(!kept.isNull(), qPrintable(name));
		QCOMPARE(drawn.size(), kept.size());
		int different = 0;
		for (int y = 0; y < kept.height(); ++y) {
			for (int x = 0; x < kept.width(); ++x) {
				// Each channel may differ by up to 4; every other pixel is counted, so a failure
				// reports how many differ, not just the first.
				different += closeColour(drawn.pixelColor(x, y), kept.pixelColor(x, y), 4) ? 0 : 1;
			}
		}
		QVERIFY2(different == 0, qPrintable(u"%1: %2 pixels differ"_s.arg(name).arg(different)));
	}
	// The badge cell of the sprite sheet holds the logo.
	const QImage sheet(kDataFolder + u"/ui/youtube-icons-2x.png"_s);
	// Sampled at the default tolerance against the same colour the youtube badge row expects.
	QVERIFY(closeColour(sheet.pixelColor(160, 89), QColor(0xe5, 0x2d, 0x27)));
}

void PlatformBadgeTest::lightGlowsInItsColourAndRepaintsOnlyOnChange()
{
	QWidget window;
	auto *light = new StatusLight(&window);
	// Defaults before any call: 8 by 8 pixels, a fixed colour and an accessible name.
	QCOMPARE(light->size(), QSize(8, 8));
	QCOMPARE(light->color(), QColor(u"#35e6f2"_s));
	QCOMPARE(light->accessibleName(), u"Stream status indicator"_s);
	window.show();
	QVERIFY(QTest::qWaitForWindowExposed(&window));
	PaintCounter paints(light);
	// Setting the colour it already has must not repaint; the 50 ms wait gives a would-be paint
	// time to arrive before zero is checked.
	light->setColor(QColor(u"#35e6f2"_s));
	QTest::qWait(50);
	QCOMPARE(paints.count, 0);
	light->setColor(QColor(u"#ff646d"_s));
	QTRY_COMPARE(paints.count, 1);

	// Enlarged to 26 by 26 so the centre (13, 13) and points near the rim are far enough apart to
	// sample.
	light->setFixedSize(26, 26);
	const QImage picture = light->grab().toImage();
	saveDockArtifact(QPixmap::fromImage(picture), u"status-light"_s);
	// The centre is expected at the set colour lightened by 115, within 16 per channel.
	QVERIFY2(closeColour(picture.pixelColor(13, 13), QColor(u"#ff646d"_s).lighter(115), 16),
		 qPrintable(colourText(picture.pixelColor(13, 13))));
	// Outside the round lamp the background stays; the glow fades towards the rim.
	const QColor background = window.palette().color(QPalette::Window);
	QVERIFY2(closeColour(picture.pixelColor(0, 0), background, 2),
		 qPrintable(colourText(picture.pixelColor(0, 0))));
	// Sum of absolute RGB differences from the window background; smaller means closer to the
	// background.
	const auto distance = [&background](const QColor &c) {
		return std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
		       std::abs(c.blue() - background.blue());
	};
	// The pixel at y 2, near the rim, must be closer to the background than the one at y 6, nearer
	// the centre.
	QVERIFY(distance(picture.pixelColor(13, 2)) < distance(picture.pixelColor(13, 6)));
}

void PlatformBadgeTest::actionGlyphFollowsTheText_data()
{
	QTest::addColumn<QString>("text");
	QTest::addColumn<QColor>("centre");
	QTest::addColumn<bool>("enabled");
	// The centre pixel (21, 15) of a 42 by 30 button tells the glyph: "STOP" in any case draws the
	// square colour, "STOPPING" and "STARTING" the dot colour, anything else, empty text included,
	// the triangle.
	const QColor square(u"#ff7181"_s);
	const QColor dot(u"#dce1ea"_s);
	const QColor triangle(u"#eef1f6"_s);
	QTest::newRow("STOP") << u"STOP"_s << square << true;
	QTest::newRow("stop lower case") << u"stop"_s << square << true;
	QTest::newRow("STOPPING") << u"STOPPING"_s << dot << true;
	QTest::newRow("STARTING") << u"STARTING"_s << dot << true;
	QTest::newRow("START") << u"START"_s << triangle << true;
	QTest::newRow("empty") << QString() << triangle << true;
}

void PlatformBadgeTest::actionGlyphFollowsTheText()
{
	QFETCH(QString, text);
	QFETCH(QColor, centre);
	QFETCH(bool, enabled);
	QWidget parent;
	ReferenceActionButton button(&parent);
	// The constructor must already enable hover tracking; no call here sets it.
	QVERIFY(button.testAttribute(Qt::WA_Hover));
	button.setText(text);
	button.setEnabled(enabled);
	button.setFixedSize(42, 30);
	const QImage picture = button.grab().toImage();
	saveDockArtifact(QPixmap::fromImage(picture), u"action-%1"_s.arg(text.isEmpty() ? u"empty"_s : text));
	QVERIFY2(closeColour(picture.pixelColor(21, 15), centre), qPrintable(colourText(picture.pixelColor(21, 15))));
	// Dots lie side by side; the square and the triangle fill between them.
	const bool dots = centre == QColor(u"#dce1ea"_s);
	// (17, 15) lies four pixels left of centre: square and triangle still cover it, the gap
	// between dots does not, so the expected result flips for dot rows.
	QCOMPARE(closeColour(picture.pixelColor(17, 15), centre), !dots);
}

void PlatformBadgeTest::allToggleColoursFollowItsMode()
{
	QWidget parent;
	ReferenceAllButton button(&parent);
	button.setFixedSize(90, 28);
	button.setText(u"STOP ALL"_s);
	// The same button changes mode by its text alone; each mode is grabbed before the next text is
	// set.
	const QImage stop = button.grab().toImage();
	button.setText(u"START ALL"_s);
	const QImage start = button.grab().toImage();
	saveDockArtifact(QPixmap::fromImage(stop), u"toggle-stop"_s);
	saveDockArtifact(QPixmap::fromImage(start), u"toggle-start"_s);
	// Near the top edge, left of the text: the gradient's top colour.
	QVERIFY2(closeColour(stop.pixelColor(8, 5), QColor(u"#8d4159"_s), 20),
		 qPrintable(colourText(stop.pixelColor(8, 5))));
	QVERIFY2(closeColour(start.pixelColor(8, 5), QColor(u"#6960e8"_s), 20),
		 qPrintable(colourText(start.pixelColor(8, 5))));
	// Disabled, the sampled pixel must stay within 2 of the enabled "START ALL" colour.
	button.setEnabled(false);
	const QImage disabled = button.grab().toImage();
	QVERIFY(closeColour(disabled.pixelColor(8, 5), start.pixelColor(8, 5), 2));

	ReferenceMenuButton menu(&parent);
	menu.setFixedSize(32, 30);
	const QImage chevron = menu.grab().toImage();
	saveDockArtifact(QPixmap::fromImage(chevron), u"menu-button"_s);
	// The chevron pixel (16, 17) is compared with a wide tolerance of 40.
	QVERIFY2(closeColour(chevron.pixelColor(16, 17), QColor(u"#eef1f6"_s), 40),
		 qPrintable(colourText(chevron.pixelColor(16, 17))));
}

void PlatformBadgeTest::channelGuessFromFreeTexts_data()
{
	QTest::addColumn<QStringList>("texts");
	QTest::addColumn<QString>("key");
	// The three free texts are matched case-insensitively: "GOOGLE" or a youtu.be address give
	// youtube, and with both kick and Twitch present twitch wins.
	QTest::newRow("google") << QStringList{u"My GOOGLE account"_s, QString(), QString()} << u"youtube"_s;
	QTest::newRow("youtu.be") << QStringList{QString(), u"rtmp://a.youtu.be/live"_s, QString()} << u"youtube"_s;
	QTest::newRow("kick and twitch") << QStringList{u"kick"_s, QString(), u"Twitch"_s} << u"twitch"_s;
	QTest::newRow("kick") << QStringList{QString(), u"rtmps://fa.kick.example"_s, QString()} << u"kick"_s;
	QTest::newRow("tiktok") << QStringList{u"TikTok Live"_s, QString(), QString()} << u"tiktok"_s;
	// With nothing to match, the label falls back to custom.
	QTest::newRow("nothing") << QStringList{QString(), QString(), QString()} << u"custom"_s;
}

void PlatformBadgeTest::channelGuessFromFreeTexts()
{
	QFETCH(QStringList, texts);
	QFETCH(QString, key);
	// The three texts are passed positionally, in the row's order.
	QCOMPARE(channelLabel(texts.at(0), texts.at(1), texts.at(2)), key);
}

void PlatformBadgeTest::stylesAndGeometry()
{
	// Scales the size to fit the rect with its aspect kept and centres it: 117 by 88 into 30 by 30
	// becomes 30 wide and 88 * 30 / 117, about 22.56, high, at top 15 - 11.28, about 3.72.
	QCOMPARE(fitRectCentered(QSizeF(117, 88), QRectF(0, 0, 30, 30)),
		 QRectF(0, 15 - 88 * 30.0 / 117 / 2, 30, 88 * 30.0 / 117));
	// Here height limits: 10 by 20 stays the same size and is centred across 40 at x 10 + (40 -
	// 10) / 2 = 25.
	QCOMPARE(fitRectCentered(QSizeF(10, 20), QRectF(10, 0, 40, 20)), QRectF(25, 0, 10, 20));

	OutputTarget target;
	TargetRuntimeStatus runtime;
	const auto colourOf = [](const QString &style) {
		// Takes the text after the first "color: " up to the next semicolon, so "color: #e6e9ec;"
		// gives "#e6e9ec".
		return style.section(u"color: "_s, 1).section(u';', 0, 0);
	};
	target.status = TargetStatus::Live;
	runtime.outputState = OutputState::Reconnecting;
	// A live target that is reconnecting gets one colour; the same state with the third argument
	// true gets another.
	QCOMPARE(colourOf(primaryActionStyle(target, runtime, false)), u"#ff6c72"_s);
	QCOMPARE(colourOf(primaryActionStyle(target, runtime, true)), u"#66717a"_s);
	runtime.outputState = OutputState::Stopping;
	QCOMPARE(colourOf(primaryActionStyle(target, runtime, false)), u"#8e979f"_s);
	target.status = TargetStatus::Stopped;
	runtime.outputState = OutputState::Idle;
	// A stopped, idle target gets the whole default style, checked as an exact string.
	QCOMPARE(primaryActionStyle(target, runtime, false),
		 u"QPushButton#vrxTargetPrimaryAction { color: #e6e9ec; background: transparent; border: 0; padding: "
		 "0; }"_s);
	QVERIFY(allStreamsToggleStyle(true).contains(u"{ padding: 0; font-family"_s));
	QVERIFY(allStreamsToggleStyle(false).contains(u"{ padding: 0 7px; font-family"_s));
	// The two toggle styles must differ only in padding: replacing "0 7px" by "0" in one gives the
	// other exactly.
	QCOMPARE(QString(allStreamsToggleStyle(false)).replace(u"0 7px"_s, u"0"_s), allStreamsToggleStyle(true));
}

void PlatformBadgeTest::artifactOfEveryWidget()
{
	QWidget strip;
	strip.setStyleSheet(u"background: #0f141d;"_s);
	auto *layout = new QHBoxLayout(&strip);
	for (const QString &platform : {u"youtube"_s, u"twitch"_s, u"kick"_s, u"tiktok"_s, u"custom"_s}) {
		// One badge per platform, then three action buttons and the toggle, all on a dark strip,
		// so the whole row can be inspected as one picture.
		layout->addWidget(new PlatformBadge(platform, u"Radio"_s, &strip));
	}
	for (const QString &text : {u"START"_s, u"STOP"_s, u"STARTING"_s}) {
		auto *button = new ReferenceActionButton(&strip);
		button->setText(text);
		button->setFixedSize(42, 30);
		layout->addWidget(button);
	}
	auto *toggle = new ReferenceAllButton(&strip);
	toggle->setText(u"START ALL"_s);
	toggle->setFixedSize(90, 28);
	layout->addWidget(toggle);
	strip.adjustSize();
	const QPixmap picture = strip.grab();
	QVERIFY(!picture.isNull());
	// saveDockArtifact returns the written path; the file must exist afterwards.
	QVERIFY(QFileInfo::exists(saveDockArtifact(picture, u"row-widgets"_s)));
}

QTEST_MAIN(PlatformBadgeTest)
#include "tst_PlatformBadge.moc"
