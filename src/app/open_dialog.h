#pragma once

#include <QString>

class QFileDialog;
class QWidget;

// The names in the dialog's file-type list.
extern const QString kHexFilesFilter;
extern const QString kAllFilesFilter;

// The file chooser behind the browse button: Qt's own dialog, so it looks
// and behaves the same on every desktop. Title "Select file", Intel HEX
// files first, "All files (*.*)" matching every name (with or without a
// dot), default suffix "hex", only an existing file can be confirmed.
QFileDialog* CreateOpenDialog(QWidget* parent);
