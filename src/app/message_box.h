#pragma once

#include <QString>

#include <functional>
#include <memory>

class QMessageBox;
class QWidget;

// The two kinds of message box the program shows, all captioned "Tarnwick".
enum class TBoxKind {
    Prompt,  // OK and Cancel, OK the default, no icon
    Warning, // OK alone, warning icon
};

enum class TBoxAnswer { Ok, Cancel };

// Shows a box and waits for the operator; modal for the whole application.
// Escape and the close box answer Cancel. A warning's answer means nothing.
TBoxAnswer ShowMessageBox(QWidget* parent, TBoxKind kind, const QString& text);

// Builds the box that ShowMessageBox shows, without showing it.
std::unique_ptr<QMessageBox> BuildMessageBox(QWidget* parent, TBoxKind kind, const QString& text);

// Who answers the boxes instead of the operator; an empty function brings
// the real boxes back. Tests answer through it.
using MessageBoxShower = std::function<TBoxAnswer(TBoxKind kind, const QString& text)>;
void SetMessageBoxShower(MessageBoxShower shower);
