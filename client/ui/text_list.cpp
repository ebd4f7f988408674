/*
 * Implements TextList as a QTreeView over a private table model that stores no cell texts: it
 * keeps only the headers, a row count and the callback, and data() asks the callback for each cell
 * the view displays. Changing headers or the row count resets the model, while refresh() only
 * emits dataChanged over all rows and columns so the view asks again. The view's own methods
 * forward to the model and work on whole rows, one at a time.
 */
#include "ui/text_list.h"

#include <QHeaderView>

namespace camvoro::ui {

class TextList::Model : public QAbstractTableModel {
  public:
    explicit Model(QObject *parent) : QAbstractTableModel(parent) {}

    // A flat table: only the invisible root has children.
    int rowCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : rows_; }
    int columnCount(const QModelIndex &parent) const override {
        // At least one column even without headers, so a list never given set_columns still shows
        // the callback's column 0.
        return parent.isValid() ? 0 : static_cast<int>(std::max<qsizetype>(headers_.size(), 1));
    }
    QVariant data(const QModelIndex &index, int role) const override {
        // Only display text comes from the callback; with no callback set, every cell is empty.
        if (role != Qt::DisplayRole || !index.isValid() || !callback_) return {};
        return callback_(index.row(), index.column());
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        // Columns beyond the header list show no header text.
        if (o == Qt::Horizontal && role == Qt::DisplayRole && section < headers_.size()) {
            return headers_[section];
        }
        return {};
    }

    void set_headers(const QStringList &h) {
        beginResetModel();
        headers_ = h;
        endResetModel();
    }
    void set_callback(TextCallback c) {
        callback_ = std::move(c);
        // The row count is kept, so existing rows repaint with the new callback's texts.
        refresh();
    }
    void set_rows(int rows) {
        beginResetModel();
        // Negative counts clamp to 0.
        rows_ = std::max(rows, 0);
        endResetModel();
    }
    int rows() const { return rows_; }
    void refresh() {
        // With no rows nothing is emitted, since index(-1, ...) would be invalid.
        if (rows_ > 0) emit dataChanged(index(0, 0), index(rows_ - 1, columnCount({}) - 1));
    }

  private:
    QStringList headers_;
    TextCallback callback_;
    int rows_ = 0;
};

// The model is parented to the view and is deleted with it.
TextList::TextList(QWidget *parent) : QTreeView(parent), model_(new Model(this)) {
    setModel(model_);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

void TextList::set_columns(const QStringList &headers) {
    model_->set_headers(headers);
}

void TextList::set_text_callback(TextCallback callback) {
    model_->set_callback(std::move(callback));
}

void TextList::set_row_count(int rows) {
    model_->set_rows(rows);
}

int TextList::row_count() const {
    return model_->rows();
}

void TextList::refresh() {
    model_->refresh();
}

// Modes apply to the columns that exist now; columns added later by set_columns keep the header's
// default. A stretch outside the column range, such as -1, makes every column fit its content.
void TextList::fit_columns(int stretch) {
    QHeaderView *h = header();
    h->setStretchLastSection(false);
    for (int c = 0; c < model_->columnCount(QModelIndex()); ++c)
        h->setSectionResizeMode(
            c, c == stretch ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
}

int TextList::current_row() const {
    const QModelIndex i = currentIndex();
    return i.isValid() ? i.row() : -1;
}

void TextList::select_row(int row) {
    // An out-of-range row, -1 included, clears the current index; with single selection, making a
    // row's column 0 current selects the row and emits currentRowChanged, which Window turns into
    // itemselect.
    if (row < 0 || row >= model_->rows()) {
        setCurrentIndex({});
        return;
    }
    setCurrentIndex(model_->index(row, 0));
}

}  // namespace camvoro::ui
