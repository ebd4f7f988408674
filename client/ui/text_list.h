#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <QTreeView>
#include <functional>

namespace camvoro::ui {

// A list whose cell texts come from a callback, asked when a row is shown; the window keeps the
// data. Skin files name it "TextList"; windows may also create it for their own class names.
class TextList : public QTreeView {
    Q_OBJECT
  public:
    using TextCallback = std::function<QString(int row, int column)>;

    explicit TextList(QWidget *parent = nullptr);

    void set_columns(const QStringList &headers);
    void set_text_callback(TextCallback callback);
    // Number of rows; texts are asked again for every shown row.
    void set_row_count(int rows);
    int row_count() const;
    // Texts changed for the same rows.
    void refresh();
    // Every column as wide as its texts (of the rows on show), and column `stretch` takes the
    // rest of the width, so that no text is cut while room is left over.
    void fit_columns(int stretch);

    // The current row (-1 for none) and selecting a row, which sends "itemselect".
    int current_row() const;
    void select_row(int row);

  private:
    class Model;
    Model *model_;
};

}  // namespace camvoro::ui
