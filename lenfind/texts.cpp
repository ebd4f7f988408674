/*
 * Resolves every displayed text by its English wording in the "Lenfind" translation context.
 * kTable lists each key through QT_TRANSLATE_NOOP, which leaves the string unchanged but lets Qt's
 * translation tools extract it. string_table exposes the table so that checks can confirm each key
 * has a translation. A key must match, character for character, the wording passed to text()
 * elsewhere, such as the messages returned by net_settings_message and outcome_message, or it is
 * shown untranslated.
 */
#include "texts.h"

#include <QCoreApplication>
#include <QTranslator>

namespace lenfind {

namespace {

// The spelling of each text, typos included, is part of its key; changing one here without
// changing the caller and the translation files breaks the lookup.
const char *const kTable[] = {
    QT_TRANSLATE_NOOP("Lenfind",
                      "Upgrading... Don't shutdown the power of the camera before it has been "
                      "searched again !"),
    QT_TRANSLATE_NOOP("Lenfind", "can not find"),
    QT_TRANSLATE_NOOP("Lenfind", "Camera Plug-in Version"),
    QT_TRANSLATE_NOOP("Lenfind", "Lenfind Version"),
    QT_TRANSLATE_NOOP("Lenfind", "About Lenfind"),
    QT_TRANSLATE_NOOP("Lenfind", "Flush Arp Buffer"),
    QT_TRANSLATE_NOOP("Lenfind", "Refresh Camera List"),
    QT_TRANSLATE_NOOP("Lenfind", "Upgrade Firmware"),
    QT_TRANSLATE_NOOP("Lenfind", "Network Configuration"),
    QT_TRANSLATE_NOOP("Lenfind", "Basic Properties"),
    QT_TRANSLATE_NOOP("Lenfind", "Anonymous"),
    QT_TRANSLATE_NOOP("Lenfind", "Web UI doest not exist, dbclick to upgrade !"),
    QT_TRANSLATE_NOOP("Lenfind", "Subnet doesn't match, dbclick to change !"),
    QT_TRANSLATE_NOOP("Lenfind", "Thread Error !"),
    QT_TRANSLATE_NOOP("Lenfind", "Socket Error !"),
    QT_TRANSLATE_NOOP("Lenfind", "Lenfind"),
    QT_TRANSLATE_NOOP("Lenfind", "Exit"),
    QT_TRANSLATE_NOOP("Lenfind", "Autodetect Language"),
    QT_TRANSLATE_NOOP("Lenfind", "Web UI Version"),
    QT_TRANSLATE_NOOP("Lenfind", "System Firmware Version"),
    QT_TRANSLATE_NOOP("Lenfind", "Device ID"),
    QT_TRANSLATE_NOOP("Lenfind", "OK"),
    QT_TRANSLATE_NOOP("Lenfind", "Upgrade Web UI"),
    QT_TRANSLATE_NOOP("Lenfind", "Upgrade System Firmware"),
    QT_TRANSLATE_NOOP("Lenfind", "Password"),
    QT_TRANSLATE_NOOP("Lenfind", "User"),
    QT_TRANSLATE_NOOP("Lenfind", "Cannot open the file !"),
    QT_TRANSLATE_NOOP("Lenfind", "Error file of Web UI !"),
    QT_TRANSLATE_NOOP("Lenfind", "Error file of System Firmware !"),
    QT_TRANSLATE_NOOP("Lenfind", "Unknown echo !"),
    QT_TRANSLATE_NOOP("Lenfind", "Refused by the camera !"),
    QT_TRANSLATE_NOOP("Lenfind", "Time out !"),
    QT_TRANSLATE_NOOP("Lenfind", "The camera is busy now !"),
    QT_TRANSLATE_NOOP("Lenfind", "Incorrect user or password !"),
    QT_TRANSLATE_NOOP("Lenfind", "Cannot connect the camera !"),
    QT_TRANSLATE_NOOP("Lenfind", "Error camera !"),
    QT_TRANSLATE_NOOP("Lenfind", "Cancel"),
    QT_TRANSLATE_NOOP("Lenfind", "Obtain IP from DHCP server"),
    QT_TRANSLATE_NOOP("Lenfind", "IP Address"),
    QT_TRANSLATE_NOOP("Lenfind", "Subnet Mask"),
    QT_TRANSLATE_NOOP("Lenfind", "Gateway"),
    QT_TRANSLATE_NOOP("Lenfind", "DNS Server"),
    QT_TRANSLATE_NOOP("Lenfind", "Http Port"),
    QT_TRANSLATE_NOOP("Lenfind", "The Http Port setting is illegal !"),
    QT_TRANSLATE_NOOP("Lenfind", "The IP Address setting is illegal !"),
    QT_TRANSLATE_NOOP("Lenfind", "The Subnet Mask setting is illegal !"),
    QT_TRANSLATE_NOOP("Lenfind", "The DNS Server setting is illegal !"),
    QT_TRANSLATE_NOOP("Lenfind", "The Gateway setting is illegal !"),
    // Texts of our own for what the Linux build adds.
    QT_TRANSLATE_NOOP("Lenfind", "The search port 10000 is taken by another program !"),
    QT_TRANSLATE_NOOP("Lenfind", "Cannot flush the ARP cache !"),
    QT_TRANSLATE_NOOP("Lenfind", "Cannot open the browser !"),
    QT_TRANSLATE_NOOP("Lenfind", "Name"),
    QT_TRANSLATE_NOOP("Lenfind", "Hint"),
    QT_TRANSLATE_NOOP("Lenfind", "Close"),
};

}  // namespace

QString text(const char *english) {
    // With no installed translation, or no entry for the key, Qt returns the key itself.
    return QCoreApplication::translate("Lenfind", english);
}

QString text(const std::string &english) {
    return text(english.c_str());
}

QString translation_for_locale(const QLocale &locale) {
    // Any language other than Chinese maps to the English file.
    if (locale.language() != QLocale::Chinese) return QStringLiteral("lenfind_en");
    if (locale.script() == QLocale::TraditionalChineseScript)
        return QStringLiteral("lenfind_zh_TW");
    if (locale.script() == QLocale::SimplifiedChineseScript) return QStringLiteral("lenfind_zh_CN");
    // With no script given, the territory decides: Taiwan, Hong Kong and Macao take traditional
    // Chinese, and every other territory, for example Singapore, takes simplified Chinese.
    switch (locale.territory()) {
        case QLocale::Taiwan:
        case QLocale::HongKong:
        case QLocale::Macao:
            return QStringLiteral("lenfind_zh_TW");
        default:
            return QStringLiteral("lenfind_zh_CN");
    }
}

bool install_translation(const QLocale &locale) {
    // One translator serves the program's whole life; being a function-local static, it stays
    // alive as long as it stays installed.
    static QTranslator translator;
    // Removing it first keeps a second call from installing the same translator twice. When the
    // load then fails, no translation is left installed, so texts fall back to their English keys.
    QCoreApplication::removeTranslator(&translator);
    // The base name is looked up in the ":/i18n" resource directory, with Qt adding the ".qm"
    // suffix.
    if (!translator.load(translation_for_locale(locale), QStringLiteral(":/i18n"))) return false;
    return QCoreApplication::installTranslator(&translator);
}

const char *const *string_table(size_t &count) {
    // The count comes from the array size at compile time, so adding a key needs no other change
    // here.
    count = sizeof kTable / sizeof kTable[0];
    return kTable;
}

}  // namespace lenfind
