#pragma once

#include "message_box.h"
#include "sim/simulated_board.h"

#include <QString>
#include <QStringList>

#include <functional>

// The operator at the board, for the Load tests: answers every message box
// through the program's message-box seam and moves JP2 as the prompts ask.
// Remembers each box as "P:<text>" (prompt) or "W:<text>" (warning).
class ScriptedOperator {
public:
    static inline const QString kRunPrompt =
        "Starting communication: Make sure that JP2 is in RUN position and press OK";
    static inline const QString kProgPrompt =
        "Move JP2 to PROG position and press OK to check communication and erase flash memory";
    static inline const QString kReloadPrompt =
        "Communication ok. Move JP2 to RUN position and back to PROG position (can sometimes be omitted). "
        "Then press OK to load the program";

    explicit ScriptedOperator(SimulatedBoard& board) : board_(board)
    {
        SetMessageBoxShower([this](TBoxKind kind, const QString& text) { return Answer(kind, text); });
    }
    ~ScriptedOperator() { SetMessageBoxShower({}); }
    ScriptedOperator(const ScriptedOperator&) = delete;
    ScriptedOperator& operator=(const ScriptedOperator&) = delete;

    // Every box shown so far, and whether the board's port was connected
    // while each one stood on the screen.
    QStringList boxes;
    QList<bool> connectedDuringBox;

    // The prompt to answer with Cancel (none when empty).
    QString cancelAt;
    // Leaves JP2 in RUN when asked for PROG, as a forgetful operator would.
    bool forgetsProg = false;
    // Runs while a given box is shown, after the jumper has moved.
    std::function<void(const QString& text)> duringBox;

private:
    TBoxAnswer Answer(TBoxKind kind, const QString& text)
    {
        boxes << QString(kind == TBoxKind::Prompt ? "P:" : "W:") + text;
        connectedDuringBox << board_.IsConnected();
        MoveJumper(text);
        if (duringBox) duringBox(text);
        return text == cancelAt ? TBoxAnswer::Cancel : TBoxAnswer::Ok;
    }

    void MoveJumper(const QString& text)
    {
        if (text == kRunPrompt) board_.SetJumper(SimulatedBoard::Jumper::Run);
        if (text == kProgPrompt && !forgetsProg) board_.SetJumper(SimulatedBoard::Jumper::Prog);
        if (text == kReloadPrompt) {
            board_.SetJumper(SimulatedBoard::Jumper::Run);
            board_.SetJumper(SimulatedBoard::Jumper::Prog);
        }
    }

    SimulatedBoard& board_;
};
