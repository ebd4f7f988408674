/*
 * The area dialog. build() fills the name field and a parent list from the qy column of
 * kQySelectAll, and check() validates the name. The list is queried again on each check, so areas
 * added since build() are compared too.
 */
#include "shell/add_area.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "shell/dialog_rows.h"
#include "store/statements.h"
#include "ui/controls.h"

namespace camvoro::shell {

namespace {

constexpr int kMaxAreaLength = 15;

}  // namespace

CAddArea::CAddArea(store::CPData &data, QString name, QWidget *parent)
    : InputDialog(QStringLiteral("addarea.xml"), QStringLiteral("Area_errs"), parent),
      data_(data),
      initial_(std::move(name)) {}

bool CAddArea::build() {
    if (!create()) return false;
    widget()->setObjectName(QStringLiteral("ADDAREA"));
    find<QLineEdit>("area_name")->setText(initial_);
    auto *belongs = find<QComboBox>("area_belto");
    belongs->clear();
    // Index 0 is a prompt, not an area. parent_area() returns empty for it, meaning a top-level
    // area.
    belongs->addItem(QStringLiteral("Parent Area:"));
    for (const std::string &area : column_values(data_, store::sql::kQySelectAll, "qy"))
        belongs->addItem(QString::fromStdString(area));
    belongs->setCurrentIndex(0);
    return true;
}

QString CAddArea::name() const {
    return find<QLineEdit>("area_name")->text();
}

QString CAddArea::parent_area() const {
    const auto *belongs = find<QComboBox>("area_belto");
    return belongs->currentIndex() <= 0 ? QString() : belongs->currentText();
}

QString CAddArea::check(QWidget *&field) const {
    field = find<QLineEdit>("area_name");
    const QString n = name();
    // Length is checked first, so a 16-character name is refused as too long. Only the empty text
    // and a single space count as empty.
    if (n.size() > kMaxAreaLength) return QStringLiteral("Area length can't more than 15 !");
    if (n.isEmpty() || n == QLatin1String(" ")) return QStringLiteral("Area can not be empty !");
    // Exact, case-sensitive comparison with every stored area name.
    for (const std::string &area : column_values(data_, store::sql::kQySelectAll, "qy"))
        if (QString::fromStdString(area) == n) return QStringLiteral("Area is existing !");
    return {};
}

}  // namespace camvoro::shell
