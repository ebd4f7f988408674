// Every text Lenfind shows is looked up by its English wording in the translation of the
// system's language (English, simplified or traditional Chinese).
#pragma once

#include <QLocale>
#include <QString>

namespace lenfind {

// The translated text of an English key (itself when there is no translation).
QString text(const char *english);
QString text(const std::string &english);

// The translation file base name for a locale: "lenfind_zh_CN", "lenfind_zh_TW" or "lenfind_en".
QString translation_for_locale(const QLocale &locale);

// Loads and installs the translation for the locale from the built-in resources. False when
// there is none to load.
bool install_translation(const QLocale &locale);

// The English keys of the string table, in its order (for checks that every one is translated).
const char *const *string_table(size_t &count);

}  // namespace lenfind
