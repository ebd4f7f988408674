// The area dialog ("addarea.xml", window class "ADDAREA"): a name and, for a new area, the area
// it belongs to. It checks the name and stores nothing; the caller acts on OK.
#pragma once

#include <QString>

#include "shell/input_dialog.h"

namespace camvoro::store {
class CPData;
}

namespace camvoro::shell {

class CAddArea : public InputDialog {
    Q_OBJECT
  public:
    // `name` fills the name field (editing an existing area).
    explicit CAddArea(store::CPData &data, QString name = {}, QWidget *parent = nullptr);

    // Builds the window and fills the area list. False when the skin cannot be built.
    bool build();

    QString name() const;
    // The chosen enclosing area; empty for a top-level area.
    QString parent_area() const;

  private:
    // The message for a refused name, or an empty text.
    QString check(QWidget *&field) const override;

    store::CPData &data_;
    QString initial_;
};

}  // namespace camvoro::shell
