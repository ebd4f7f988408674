// Loads a page's layout from the skin with the window layer's own list control: the layouts name
// it "TextList", and every widget keeps the object name the layout gives it.
#pragma once

#include <QUiLoader>

namespace camvoro::ui {

class PageLoader : public QUiLoader {
  public:
    QWidget *createWidget(const QString &class_name, QWidget *parent, const QString &name) override;
};

}  // namespace camvoro::ui
