#include "open_dialog.h"

#include <QFileDialog>
#include <QFileSystemModel>

const QString kHexFilesFilter = QStringLiteral("Intel .hex files (*.hex)");
const QString kAllFilesFilter = QStringLiteral("All files (*.*)");

namespace {

// Qt reads the pattern of a filter from its label, so "All files (*.*)"
// would hide every name without a dot. Once the dialog has applied that
// pattern, widen it to every name.
void MatchEveryNameForAllFiles(QFileDialog* dialog)
{
    QObject::connect(dialog, &QFileDialog::filterSelected, dialog, [dialog](const QString& filter) {
        if (filter != kAllFilesFilter) return;
        if (auto* model = dialog->findChild<QFileSystemModel*>()) model->setNameFilters({QStringLiteral("*")});
    });
}

} // namespace

QFileDialog* CreateOpenDialog(QWidget* parent)
{
    auto* dialog = new QFileDialog(parent, QStringLiteral("Select file"));
    dialog->setObjectName(QStringLiteral("OpenDialog"));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilters({kHexFilesFilter, kAllFilesFilter});
    dialog->selectNameFilter(kHexFilesFilter);
    dialog->setDefaultSuffix(QStringLiteral("hex"));
    MatchEveryNameForAllFiles(dialog);
    return dialog;
}
