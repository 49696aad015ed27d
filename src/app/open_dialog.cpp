#include "open_dialog.h"

#include "window_texts.h"

#include <QFileDialog>
#include <QFileSystemModel>

const QString kHexFilesFilter = QString::fromUtf8(window_text::kHexFilesFilter);
const QString kAllFilesFilter = QString::fromUtf8(window_text::kAllFilesFilter);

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
    auto* dialog = new QFileDialog(parent, QString::fromUtf8(window_text::kOpenDialogTitle));
    dialog->setObjectName(QStringLiteral("OpenDialog"));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilters({kHexFilesFilter, kAllFilesFilter});
    dialog->selectNameFilter(kHexFilesFilter);
    dialog->setDefaultSuffix(QString::fromUtf8(window_text::kDefaultSuffix));
    MatchEveryNameForAllFiles(dialog);
    return dialog;
}
