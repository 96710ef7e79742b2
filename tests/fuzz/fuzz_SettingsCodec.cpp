// Feeds arbitrary bytes, parsed as JSON, through the readers of targets, layouts, canvas scenes and scene links,
// and, read as a layout record, through the layout repairs; then through the presets and the canvas scene list.
// Stops on anything that must not happen for any input: a crash, undefined behaviour, a leak, or a broken
// guarantee of the repaired records.
#include <core/CanvasLayoutModel.hpp>
#include <core/LayoutPresets.hpp>
#include <core/SettingsCodec.hpp>
#include <core/VerticalLayout.hpp>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace {

using vrx::CanvasLayoutModel;
using vrx::VerticalLayout;
using vrx::VerticalScene;

// Width and height handed to the readers and repairs as the fallback canvas.
struct CanvasSize {
	int width;
	int height;
};

// The defaults the settings load passes for the two canvases.
constexpr CanvasSize kCanvases[] = {{1080, 1920}, {1920, 1080}};

// Prints which guarantee broke and aborts, so the fuzzer records the input as a crash with that
// message.
void require(bool condition, const char *guarantee)
{
	if (!condition) {
		std::fprintf(stderr, "broken guarantee: %s\n", guarantee);
		std::abort();
	}
}

// NaN and the infinities fail, and both bounds are inclusive.
bool within(double value, double low, double high)
{
	return std::isfinite(value) && value >= low && value <= high;
}

// Checks what normalizeLayout must leave. Each side equals its fallback or lies within
// kMinCanvasSide..kMaxCanvasSide, and there are no more than kMaxLayoutItems items. Positions lie
// within ±16 times the larger side, sizes run from 1 to that bound, and crops from 0 to it. For a
// 1080 by 1920 layout the bound is 30720.
void requireNormalised(const VerticalLayout &layout, CanvasSize defaults)
{
	const auto usableSide = [](int side, int fallback) {
		return side == fallback || (side >= vrx::kMinCanvasSide && side <= vrx::kMaxCanvasSide);
	};
	require(usableSide(layout.width, defaults.width), "canvas width in range");
	require(usableSide(layout.height, defaults.height), "canvas height in range");
	require(layout.items.size() <= vrx::kMaxLayoutItems, "at most 512 items");
	const double limit = 16.0 * std::max(layout.width, layout.height);
	for (const vrx::VerticalLayoutItem &item : layout.items) {
		require(within(item.rect.x(), -limit, limit) && within(item.rect.y(), -limit, limit),
			"item position finite and bounded");
		require(within(item.rect.width(), 1.0, limit) && within(item.rect.height(), 1.0, limit),
			"item size finite and bounded");
		require(within(item.crop.x(), 0.0, limit) && within(item.crop.y(), 0.0, limit) &&
				within(item.crop.width(), 0.0, limit) && within(item.crop.height(), 0.0, limit),
			"crop finite and bounded");
	}
}

void requireNoModuleSource(const VerticalLayout &layout)
{
	for (const vrx::VerticalLayoutItem &item : layout.items) {
		require(!vrx::isModuleSourceName(item.sourceName), "no item shows the module's own sources");
	}
}

// Exact, unlike the fuzzy equality of QRectF.
bool sameRect(const QRectF &a, const QRectF &b)
{
	return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
}

// Compares canvas, template id and items in order. The four-iterator std::equal also requires
// equal item counts.
void requireSameLayout(const VerticalLayout &a, const VerticalLayout &b, const char *guarantee)
{
	const auto sameItem = [](const vrx::VerticalLayoutItem &x, const vrx::VerticalLayoutItem &y) {
		// A fit mode outside the three is stored as "fill", which is how it behaves.
		return x.id == y.id && x.sourceName == y.sourceName && sameRect(x.rect, y.rect) &&
		       sameRect(x.crop, y.crop) && vrx::fitModeToString(x.fitMode) == vrx::fitModeToString(y.fitMode) &&
		       x.visible == y.visible;
	};
	require(a.width == b.width && a.height == b.height && a.templateId == b.templateId &&
			std::equal(a.items.cbegin(), a.items.cend(), b.items.cbegin(), b.items.cend(), sameItem),
		guarantee);
}

// Runs one record through every repair. Normalising must give a valid layout, change nothing when
// repeated, and write JSON that reads back unchanged. Sanitising and pruning are measured against
// a copy normalised for the vertical canvas, and a preset must keep the layout valid.
void exerciseLayoutRecord(const VerticalLayout &layout, CanvasSize defaults)
{
	VerticalLayout normalised = layout;
	vrx::normalizeLayout(normalised, defaults.width, defaults.height);
	requireNormalised(normalised, defaults);
	VerticalLayout twice = normalised;
	vrx::normalizeLayout(twice, defaults.width, defaults.height);
	requireSameLayout(twice, normalised, "normalising twice changes nothing");
	// The items repeated past the limit add nothing here but time.
	VerticalLayout written = normalised;
	written.items.resize(std::min<qsizetype>(written.items.size(), 32));
	// Reading with a 1 by 1 fallback would show any written side that the reader replaced.
	requireSameLayout(vrx::layoutFromJson(vrx::layoutToJson(written), 1, 1), written,
			  "a normalised layout reads back as written");

	const auto countItems = [](const VerticalLayout &of, auto predicate) {
		return std::count_if(of.items.cbegin(), of.items.cend(), predicate);
	};
	// Sanitising and pruning are counted against this normalised copy, so items that normalising
	// removes are not expected back.
	VerticalLayout vertical = layout;
	vrx::normalizeLayout(vertical, vrx::kVerticalCanvasWidth, vrx::kVerticalCanvasHeight);
	const VerticalLayout sanitised = vrx::sanitizeLayout(layout);
	requireNormalised(sanitised, {vrx::kVerticalCanvasWidth, vrx::kVerticalCanvasHeight});
	requireNoModuleSource(sanitised);
	require(sanitised.items.size() == countItems(vertical,
						     [](const vrx::VerticalLayoutItem &item) {
							     return !vrx::isModuleSourceName(item.sourceName);
						     }),
		"sanitising drops only the module's own sources");

	// Pruning must keep exactly the items of that copy whose source name is not blank.
	VerticalLayout pruned = layout;
	vrx::pruneLoadedVerticalLayout(pruned);
	require(pruned.items.size() == countItems(vertical,
						  [](const vrx::VerticalLayoutItem &item) {
							  return !item.sourceName.trimmed().isEmpty();
						  }),
		"pruning drops exactly the items without a source");

	VerticalLayout arranged = normalised;
	// The raw record's template id, which may be any text, names the preset. The return value
	// tells whether there were items to arrange.
	const bool hadItems = vrx::arrangeLayoutPreset(arranged, layout.templateId);
	require(hadItems == !normalised.items.isEmpty(), "a preset arranges exactly the layouts with items");
	requireNormalised(arranged, defaults);
}

// Reads the object once with each canvas's fallback and checks the record that results.
void exerciseLayout(const QJsonObject &object)
{
	for (const CanvasSize defaults : kCanvases) {
		exerciseLayoutRecord(vrx::layoutFromJson(object, defaults.width, defaults.height), defaults);
	}
}

// Any bit pattern, so that infinities, NaNs and denormals reach the repairs: JSON cannot carry them, but a
// layout handed over by the editor can.
double rawDouble(FuzzedDataProvider &bytes)
{
	return std::bit_cast<double>(bytes.ConsumeIntegral<std::uint64_t>());
}

// Consumes four raw doubles, in the order x, y, width, height.
QRectF rawRect(FuzzedDataProvider &bytes)
{
	const double x = rawDouble(bytes);
	const double y = rawDouble(bytes);
	const double width = rawDouble(bytes);
	return QRectF(x, y, width, rawDouble(bytes));
}

// The same bytes read as a layout record rather than as JSON.
void exerciseRawLayout(const std::uint8_t *data, std::size_t size)
{
	FuzzedDataProvider bytes(data, size);
	VerticalLayout layout;
	// Any 32-bit side, zero and negative included.
	layout.width = bytes.ConsumeIntegral<qint32>();
	layout.height = bytes.ConsumeIntegral<qint32>();
	layout.templateId = QString::fromUtf8(bytes.ConsumeRandomLengthString(16));
	const int count = bytes.ConsumeIntegralInRange(0, 24);
	// Now and then past the 512-item limit, by repeating the items; few inputs, as such layouts are slow.
	const int repeats = bytes.ConsumeIntegral<std::uint8_t>() == 0xA5 ? 520 : 1;
	for (int i = 0; i < count; ++i) {
		vrx::VerticalLayoutItem item;
		// The range includes its upper end. Each lower value picks one of the module's own source
		// names, and the top value reads a name of up to 8 bytes.
		const int pick = bytes.ConsumeIntegralInRange<int>(0, std::size(vrx::kModuleSourceNames));
		item.sourceName = pick < int(std::size(vrx::kModuleSourceNames))
					  ? QString::fromLatin1(vrx::kModuleSourceNames[pick])
					  : QString::fromUtf8(bytes.ConsumeRandomLengthString(8));
		item.rect = rawRect(bytes);
		item.crop = rawRect(bytes);
		// Any 32-bit value, including ones outside the enumerators.
		item.fitMode = static_cast<vrx::FitMode>(bytes.ConsumeIntegral<qint32>());
		item.visible = bytes.ConsumeBool();
		layout.items.append(item);
	}
	// Cycles through the first count items, so with repeats at 520 a single item becomes 520,
	// above the limit. The isEmpty check stops the loop when count is 0, which keeps i % count
	// from dividing by zero.
	for (int i = 1; i < repeats && !layout.items.isEmpty(); ++i) {
		layout.items.append(layout.items.at(i % count));
	}
	for (const CanvasSize defaults : kCanvases) {
		exerciseLayoutRecord(layout, defaults);
	}
}

// Checks the scene model after each edit. There is at least one scene, ids are unique and
// non-empty, and each scene is valid on the vertical canvas without module sources. The active id
// must name a scene whose layout equals the working layout.
void requireModelConsistent(const CanvasLayoutModel &model)
{
	require(!model.scenes().isEmpty(), "the scene list is never empty");
	QSet<QString> ids;
	const VerticalScene *active = nullptr;
	for (const VerticalScene &scene : model.scenes()) {
		require(!scene.id.isEmpty() && !ids.contains(scene.id), "scene ids are unique and non-empty");
		ids.insert(scene.id);
		if (scene.id == model.activeSceneId()) {
			active = &scene;
		}
		requireNormalised(scene.layout, {vrx::kVerticalCanvasWidth, vrx::kVerticalCanvasHeight});
		requireNoModuleSource(scene.layout);
	}
	require(active != nullptr, "the active id names a scene");
	// Reached only with active set, since require aborts otherwise.
	requireSameLayout(active->layout, model.layout(), "the active scene holds the working layout");
}

// The named scene's name must differ, ignoring case, from every other scene's name.
void requireUniqueName(const CanvasLayoutModel &model, const QString &id)
{
	const QString name = model.sceneName(id);
	for (const VerticalScene &scene : model.scenes()) {
		require(scene.id == id || scene.name.compare(name, Qt::CaseInsensitive) != 0,
			"a new or renamed scene's name is unique");
	}
}

// Reads each object in the array as a scene and checks that it is valid and reads back unchanged.
// It then loads the scenes into a model and drives it through adding, renaming, moving,
// reordering, presets, selection, layout edits and removal, checking the model after each step.
void exerciseScenes(const QJsonArray &array, const QJsonObject &settings, CanvasSize defaults)
{
	QList<VerticalScene> scenes;
	for (const QJsonValue &element : array) {
		if (!element.isObject()) {
			// Elements that are not objects are not read as scenes.
			continue;
		}
		const VerticalScene scene = vrx::sceneFromJson(element.toObject(), defaults.width, defaults.height);
		requireNormalised(scene.layout, defaults);
		const VerticalScene reread =
			vrx::sceneFromJson(vrx::sceneToJson(scene), defaults.width, defaults.height);
		require(reread.id == scene.id && reread.name == scene.name, "a scene reads back as written");
		requireSameLayout(reread.layout, scene.layout, "a scene's layout reads back as written");
		scenes.append(scene);
	}

	CanvasLayoutModel model(defaults.width, defaults.height);
	// The active id and the working layout come from the settings object. For a top-level array,
	// that object is empty.
	model.setScenes(scenes, settings.value(QLatin1StringView("activeVerticalSceneId")).toString(),
			vrx::layoutFromJson(settings.value(QLatin1StringView("verticalLayout")).toObject(),
					    defaults.width, defaults.height));
	requireModelConsistent(model);

	// Captured before editing. The added scene is given the last scene's name, so the model must
	// make that name unique. Renaming the first scene to that name may be refused, and then
	// nothing is checked.
	const QString firstId = model.scenes().constFirst().id;
	const QString lastName = model.scenes().constLast().name;
	const QString added = model.addScene(lastName);
	requireModelConsistent(model);
	requireUniqueName(model, added);
	if (model.renameScene(firstId, lastName)) {
		requireUniqueName(model, firstId);
	}
	// Moves the first scene to the second-to-last index of the grown list.
	model.moveScene(firstId, int(model.scenes().size()) - 2);
	requireModelConsistent(model);
	QStringList reversed;
	for (const VerticalScene &scene : model.scenes()) {
		reversed.prepend(scene.id);
	}
	// The complete id list, in reverse.
	model.reorderScenes(reversed);
	requireModelConsistent(model);
	// A template id from a scene, and later a scene name, serve as preset ids, so unknown ids
	// reach applyPreset too.
	model.applyPreset(model.scenes().constFirst().layout.templateId);
	model.selectScene(firstId);
	model.setLayout(model.scenes().constLast().layout);
	requireModelConsistent(model);
	model.applyPreset(lastName);
	model.commitLayout();
	requireModelConsistent(model);
	// Removes the active scene until the model refuses, which must leave exactly one scene.
	while (model.removeScene(model.activeSceneId())) {
		requireModelConsistent(model);
	}
	require(model.scenes().size() == 1, "removing stops at the last scene");
}

// Reads the object as an output target. Read routes must be complete and trimmed, and the target
// must read back equal. The settings form must hold each secret key as an empty string; a missing
// key reads as undefined and fails the check.
void exerciseTarget(const QJsonObject &object)
{
	const vrx::OutputTarget target = vrx::targetFromJson(object);
	for (const vrx::SceneRoute &route : target.sceneRoutes) {
		require(route.isComplete(), "read routes are complete");
		for (const QString &text :
		     {route.obsSceneName, route.obsSceneUuid, route.outputSceneName, route.outputSceneUuid}) {
			require(text == text.trimmed(), "read routes are trimmed");
		}
	}
	require(vrx::targetFromJson(vrx::targetToJson(target)) == target, "a target reads back as written");
	const QJsonObject stored = vrx::targetToSettingsJson(target);
	for (const char *secret : {"streamKey", "oauthClientSecret", "oauthRefreshToken"}) {
		require(stored.value(QLatin1StringView(secret)) == QJsonValue(QString()),
			"the settings form holds no secret");
	}
}

// A link must read back with its names and without the legacy template id.
void exerciseLink(const QJsonObject &object)
{
	const vrx::SceneLink link = vrx::sceneLinkFromJson(object);
	const vrx::SceneLink reread = vrx::sceneLinkFromJson(vrx::sceneLinkToJson(link));
	require(reread.sceneName == link.sceneName && reread.verticalSceneId == link.verticalSceneId &&
			reread.templateId.isEmpty(),
		"a link reads back without its legacy preset");
}

// A value that is not an object becomes an empty object, which each reader must accept as well.
void exerciseElement(const QJsonValue &element)
{
	const QJsonObject object = element.toObject();
	exerciseLayout(object);
	exerciseTarget(object);
	exerciseLink(object);
}

} // namespace

// Every input is first read as a raw layout record and then parsed as JSON. fromRawData wraps the
// buffer without copying it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	exerciseRawLayout(data, size);

	const QJsonDocument document = QJsonDocument::fromJson(
		QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)));
	// A top-level array is read element by element and then as a vertical scene list without
	// settings.
	if (document.isArray()) {
		const QJsonArray array = document.array();
		for (const QJsonValue &element : array) {
			exerciseElement(element);
		}
		exerciseScenes(array, QJsonObject(), kCanvases[0]);
		return 0;
	}

	// An object is taken as an element of each kind and as a settings file whose parts are read as such.
	const QJsonObject root = document.object();
	exerciseElement(root);
	for (const char *key : {"verticalLayout", "horizontalLayout"}) {
		exerciseLayout(root.value(QLatin1StringView(key)).toObject());
	}
	for (const char *key : {"targets", "sceneLinks", "horizontalSceneLinks"}) {
		for (const QJsonValue &element : root.value(QLatin1StringView(key)).toArray()) {
			exerciseElement(element);
		}
	}
	// Vertical scenes use the 1080 by 1920 fallback and horizontal scenes 1920 by 1080, both with
	// the whole object as settings.
	exerciseScenes(root.value(QLatin1StringView("verticalScenes")).toArray(), root, kCanvases[0]);
	exerciseScenes(root.value(QLatin1StringView("horizontalScenes")).toArray(), root, kCanvases[1]);
	return 0;
}
