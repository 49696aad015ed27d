#pragma once

#include "hex_decode.h"
#include "main_form.h"
#include "platform/manual_time.h"
#include "port_opener.h"
#include "scripted_operator.h"
#include "sim/simulated_board.h"
#include "status_reporter.h"

#include <QStatusBar>
#include <QTest>
#include <QTextDocument>

#include <memory>

// The real window wired for Load tests: a clock that makes every wait
// empty, a simulated board on COM1 that the test keeps (JP2 in RUN, where
// the operator leaves it between Loads), an operator answering every box,
// and the window as the Load job's front end. Never a serial device: every
// TARNWICK_COMn names the simulated board.
class LoadHarness {
protected:
    static void KeepAwayFromSerialPorts()
    {
        for (const char* name : {"TARNWICK_COM1", "TARNWICK_COM2", "TARNWICK_COM3", "TARNWICK_COM4"})
            qputenv(name, "sim");
    }

    void SetUpWindow()
    {
        time_ = std::make_unique<platform::ManualTime>();
        time_->MakeWaitsEmpty();
        platform::SetTimeSource(time_.get());
        UseBoardOf(DefaultSimulatedChip());
        UseBoardAsCom1();
        form_ = std::make_unique<TMainForm>();
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    }

    void TearDownWindow()
    {
        form_.reset();
        operator_.reset();
        SetPortOpener({});
        board_.reset();
        platform::SetTimeSource(nullptr);
        time_.reset();
        KeepAwayFromSerialPorts();
    }

    // A fresh board of `chip` in place of the one before, JP2 in RUN, with
    // an operator of its own; COM1 reaches whichever board is there.
    void UseBoardOf(const SimulatedChip& chip)
    {
        operator_.reset(); // it holds on to the old board
        board_ = std::make_unique<SimulatedBoard>(chip);
        board_->SetJumper(SimulatedBoard::Jumper::Run);
        operator_ = std::make_unique<ScriptedOperator>(*board_);
    }

    // COM1 is the board; every other port cannot be opened. Counts opens.
    void UseBoardAsCom1()
    {
        SetPortOpener([this](const std::string& name, std::string* whyNot) -> std::unique_ptr<platform::SerialPort> {
            ++opens_;
            auto port = name == "COM1" ? board_->Connect() : nullptr;
            if (!port && whyNot) *whyNot = name == "COM1" ? "the test board is in use" : "no test board here";
            return port;
        });
        opens_ = 0;
    }

    // A tooltip's text as it reads on the screen: Qt shows one that looks
    // like HTML (Qt::mightBeRichText) as HTML.
    static QString AsShown(const QString& toolTip)
    {
        if (!Qt::mightBeRichText(toolTip)) return toolTip;
        QTextDocument rendered;
        rendered.setHtml(toolTip);
        return rendered.toPlainText();
    }

    // The board's flash holds exactly what the HEX file names, 0xFF elsewhere.
    void ExpectFileProgrammed(const QString& hexPath) const
    {
        const auto expected = hextest::DecodeWellFormedFile(hexPath.toStdString());
        QVERIFY2(!expected.bytes.empty(), qPrintable(hexPath));
        const auto difference = hextest::FirstDifference(board_->Flash(), expected);
        QVERIFY2(!difference, qPrintable(QString("flash differs at byte 0x%1").arg(difference.value_or(0), 0, 16)));
    }

    QString StatusToolTipAsShown() const { return AsShown(Control<QStatusBar>("StatusBar")->toolTip()); }

    template <typename T> T* Control(const char* name) const
    {
        T* control = form_->findChild<T*>(name);
        if (!control) qFatal("the window has no control %s", name);
        return control;
    }

    std::unique_ptr<platform::ManualTime> time_;
    std::unique_ptr<SimulatedBoard> board_;
    std::unique_ptr<ScriptedOperator> operator_;
    std::unique_ptr<TMainForm> form_;
    int opens_ = 0;
};
