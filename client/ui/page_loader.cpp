/*
 * Builds skin layouts through QUiLoader, creating a TextList for that class name and giving every
 * created widget the name from the layout.
 */
#include "page_loader.h"

#include "text_list.h"

namespace camvoro::ui {

QWidget *PageLoader::createWidget(const QString &class_name, QWidget *parent, const QString &name) {
    QWidget *w = class_name == QLatin1String("TextList")
                     ? new TextList(parent)
                     : QUiLoader::createWidget(class_name, parent, name);
    if (w) w->setObjectName(name);
    return w;
}

}  // namespace camvoro::ui
