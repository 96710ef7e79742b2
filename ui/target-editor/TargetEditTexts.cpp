#include "TargetEditTexts.hpp"

#include <cstring>

// The module's locale lookup, defined by the plug-in shell (tests bring a stand-in): the key itself when the
// locale has no text for it.
extern "C" const char *obs_module_text(const char *key);

namespace vrx {

const QList<ModuleText> &allModuleTexts()
{
#define VRX_LIST_EDIT_TEXT(name, english) EditText::name,
	static const QList<ModuleText> texts = {VRX_TARGET_EDIT_TEXTS(VRX_LIST_EDIT_TEXT) MenuText::Privacy,
						MenuText::Terms, MenuText::GooglePermissions,
						MenuText::TwitchSimulcasting};
#undef VRX_LIST_EDIT_TEXT
	return texts;
}

QString targetEditText(const char *key, const char *english)
{
	const char *translated = obs_module_text(key);
	if (!translated || !*translated || std::strcmp(translated, key) == 0) {
		return QString::fromUtf8(english);
	}
	return QString::fromUtf8(translated);
}

QString targetEditText(const ModuleText &text)
{
	return targetEditText(text.key, text.english);
}

} // namespace vrx
