#pragma once

// Include after <QtTest>: libobs's SIMD aliases must come after the compiler's intrinsics.
#include <tests/engine/CanvasPictureSupport.hpp>
#include <tests/fixtures/ObsFixture.hpp>

#include <core/VerticalLayout.hpp>

#include <graphics/vec2.h>
#include <obs.hpp>

#include <QColor>
#include <QList>
#include <QPoint>
#include <QRectF>
#include <QSize>
#include <QString>

#include <vector>

// A canvas layout that shows every way an item can be placed (item order, Fit, Fill, Stretch and a crop), made
// of colour sources, with the colours a player must see at known points.
namespace vrx::testing {

// The host's video the demos are made for: the cropped demo shows a scene of that size.
inline constexpr ObsVideo kDemoHostVideo{640, 360, 30};

inline const QColor kRed(220, 30, 40);
inline const QColor kGreen(30, 200, 60);
inline const QColor kBlue(20, 60, 230);
inline const QColor kYellow(230, 220, 40);
inline const QColor kMagenta(210, 40, 200);
inline const QColor kWhite(235, 235, 235);
inline const QColor kCyan(40, 210, 220);
inline const QColor kOrange(240, 140, 20);
inline const QColor kBlack(0, 0, 0);

// A user's colour source as the layouts name it.
struct NamedColour {
	const char *name;
	QColor colour;
	QSize size;
};
inline const NamedColour kSources[] = {
	{"red", kRed, {100, 100}},     {"green", kGreen, {100, 100}},        {"blue", kBlue, {100, 100}},
	{"white", kWhite, {100, 100}}, {"wide yellow", kYellow, {200, 100}}, {"tall magenta", kMagenta, {100, 200}},
};
// A scene of the host's size: cyan on its left half, orange on its right half.
inline constexpr char kTwoToneScene[] = "two-tone";

inline VerticalLayoutItem layoutItem(const QString &id, const QString &source, const QRectF &rect, FitMode fit,
				     const QRectF &crop = {})
{
	VerticalLayoutItem item;
	item.id = id;
	item.sourceName = source;
	item.rect = rect;
	item.fitMode = fit;
	item.crop = crop;
	return item;
}

// One part of the test picture, laid out in a 180 x 180 cell, with what its points must show.
struct Demo {
	QList<VerticalLayoutItem> items;
	QList<ColourProbe> probes;
};

inline Demo overlappingItems()
{
	return {{layoutItem(QStringLiteral("red"), QStringLiteral("red"), {10, 10, 90, 90}, FitMode::Stretch),
		 layoutItem(QStringLiteral("green"), QStringLiteral("green"), {45, 45, 90, 90}, FitMode::Stretch),
		 layoutItem(QStringLiteral("blue"), QStringLiteral("blue"), {80, 80, 90, 90}, FitMode::Stretch)},
		{{QStringLiteral("first item on top of the other two"), {90, 90}, kRed},
		 {QStringLiteral("second item on top of the third"), {118, 118}, kGreen},
		 {QStringLiteral("third item below"), {152, 152}, kBlue}}};
}

// A 2:1 source in a square keeps its shape: bands above and below.
inline Demo fitItem()
{
	return {{layoutItem(QStringLiteral("fit"), QStringLiteral("wide yellow"), {10, 10, 160, 160}, FitMode::Fit)},
		{{QStringLiteral("fit source"), {90, 90}, kYellow},
		 {QStringLiteral("band above the fit source"), {90, 28}, kBlack},
		 {QStringLiteral("band below the fit source"), {90, 152}, kBlack}}};
}

// A 1:2 source in a wide rectangle covers it, and what overflows the rectangle is cut off.
inline Demo fillItem()
{
	return {{layoutItem(QStringLiteral("fill"), QStringLiteral("tall magenta"), {20, 40, 140, 100}, FitMode::Fill)},
		{{QStringLiteral("fill source"), {90, 90}, kMagenta},
		 {QStringLiteral("fill source in its corner"), {30, 130}, kMagenta},
		 {QStringLiteral("fill overflow above cut off"), {90, 20}, kBlack},
		 {QStringLiteral("fill overflow below cut off"), {90, 160}, kBlack}}};
}

// A square source in a wide rectangle is stretched to its sides.
inline Demo stretchItem()
{
	return {{layoutItem(QStringLiteral("stretch"), QStringLiteral("white"), {10, 60, 160, 60}, FitMode::Stretch)},
		{{QStringLiteral("stretched source"), {90, 90}, kWhite},
		 {QStringLiteral("stretched source at its side"), {22, 90}, kWhite},
		 {QStringLiteral("above the stretched source"), {90, 45}, kBlack}}};
}

// The right half of the two-tone scene is cropped away: only cyan is stretched over the rectangle.
inline Demo croppedItem()
{
	const double halfWidth = kDemoHostVideo.width / 2.0;
	return {{layoutItem(QStringLiteral("crop"), QString::fromLatin1(kTwoToneScene), {20, 20, 140, 140},
			    FitMode::Stretch, {0, 0, halfWidth, 0})},
		{{QStringLiteral("kept left half"), {40, 90}, kCyan},
		 {QStringLiteral("left half stretched over the cropped right"), {140, 90}, kCyan}}};
}

// The demos placed at their cells' corners on one canvas, with every probe moved along.
struct TestPicture {
	VerticalLayout layout;
	QList<ColourProbe> probes;
};

inline TestPicture placeDemos(const QSize &size, const QList<QPoint> &corners)
{
	const QList<Demo> demos{overlappingItems(), fitItem(), fillItem(), stretchItem(), croppedItem()};
	TestPicture picture;
	picture.layout.width = size.width();
	picture.layout.height = size.height();
	for (qsizetype i = 0; i < demos.size(); ++i) {
		for (VerticalLayoutItem item : demos[i].items) {
			item.rect.translate(corners[i]);
			picture.layout.items.append(item);
		}
		for (ColourProbe probe : demos[i].probes) {
			probe.point += corners[i];
			picture.probes.append(probe);
		}
	}
	return picture;
}

// The scene's items, bottom first (borrowed).
inline QList<obs_sceneitem_t *> sceneItems(obs_source_t *sceneSource)
{
	QList<obs_sceneitem_t *> items;
	obs_scene_enum_items(
		obs_scene_from_source(sceneSource),
		[](obs_scene_t *, obs_sceneitem_t *item, void *param) {
			static_cast<QList<obs_sceneitem_t *> *>(param)->append(item);
			return true;
		},
		&items);
	return items;
}

// New references to the demos' public colour sources and the two-tone scene (made at kDemoHostVideo's size);
// the caller removes and releases them.
inline std::vector<OBSSourceAutoRelease> acquireDemoSources()
{
	std::vector<OBSSourceAutoRelease> sources;
	for (const NamedColour &source : kSources) {
		sources.emplace_back(acquirePublicColourSource(QString::fromLatin1(source.name), source.colour,
							       source.size.width(), source.size.height()));
	}
	obs_scene_t *twoTone = obs_scene_create(kTwoToneScene);
	sources.emplace_back(obs_scene_get_source(twoTone));
	const uint32_t half = kDemoHostVideo.width / 2;
	const OBSSourceAutoRelease left = acquireColourSource(kCyan, half, kDemoHostVideo.height);
	const OBSSourceAutoRelease right = acquireColourSource(kOrange, half, kDemoHostVideo.height);
	obs_scene_add(twoTone, left);
	vec2 rightHalf;
	vec2_set(&rightHalf, float(half), 0.0f);
	obs_sceneitem_set_pos(obs_scene_add(twoTone, right), &rightHalf);
	return sources;
}

} // namespace vrx::testing
