#include "message_box.h"

#include "window_texts.h"

#include <QMessageBox>

namespace {

const QString kCaption = QString::fromUtf8(window_text::kCaption);

MessageBoxShower& CurrentShower()
{
    static MessageBoxShower shower;
    return shower;
}

} // namespace

std::unique_ptr<QMessageBox> BuildMessageBox(QWidget* parent, TBoxKind kind, const QString& text)
{
    auto box = std::make_unique<QMessageBox>(parent);
    box->setWindowTitle(kCaption);
    box->setText(text);
    // Plain text: a file name in a box must show as typed, never as markup.
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::ApplicationModal);
    if (kind == TBoxKind::Prompt) {
        box->setIcon(QMessageBox::NoIcon);
        box->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box->setDefaultButton(QMessageBox::Ok);
        box->setEscapeButton(QMessageBox::Cancel);
    } else {
        box->setIcon(QMessageBox::Warning);
        box->setStandardButtons(QMessageBox::Ok);
        box->setDefaultButton(QMessageBox::Ok);
        box->setEscapeButton(QMessageBox::Ok);
    }
    return box;
}

TBoxAnswer ShowMessageBox(QWidget* parent, TBoxKind kind, const QString& text)
{
    if (const MessageBoxShower& shower = CurrentShower()) return shower(kind, text);
    const auto box = BuildMessageBox(parent, kind, text);
    box->exec();
    // Escape and the close box "click" the escape button, which is Cancel
    // on a prompt.
    return box->clickedButton() == box->button(QMessageBox::Ok) ? TBoxAnswer::Ok : TBoxAnswer::Cancel;
}

void SetMessageBoxShower(MessageBoxShower shower) { CurrentShower() = std::move(shower); }
