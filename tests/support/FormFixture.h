// Fixtures of the panel's tests: the simulated board at power-on with the
// error display captured, and a form on it, shown on the offscreen platform.
// Members put the state back as they are destroyed, so every way out of a
// test, a failed ASSERT included, leaves the next one the same world.
#pragma once

#include "support/LibraryCalls.h"
#include "support/LogLines.h"
#include "support/Scopes.h"

#include "app/MainForm.h"
#include "blocks/BlockHandOff.h"
#include "veldox_sim.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// For tests that make their own forms, or none.
class BoardFixture : public ::testing::Test {
protected:
    const std::vector<std::string>& Shown() const { return errors_.Shown(); }
    static std::vector<std::string> Calls() { return LibraryCalls(); }

private:
    // Destroyed in reverse order: the error display goes back before the
    // board is powered on again.
    SimulatorPowerOn board_;
    ErrorDisplayCapture errors_;
};

class FormFixture : public BoardFixture {
protected:
    // Creates the form; a fixture that must change the board first (a
    // forced result, the virtual clock) does that, then calls CreateForm.
    void SetUp() override { CreateForm(); }

    // A new form, shown, its start-up events handled and its calls cleared
    // from the trace.
    void CreateForm();

    // The operation log's lines from row `from` on.
    std::vector<std::string> Log(int from = 0) const;

    // Handles the block-ready events waiting for the live plot.
    void DeliverMessages();

    // Has another thread step `blocks` blocks of board 0's virtual-time
    // stream, as the library's acquisition thread would deliver them, while
    // this one, the window thread, handles events and runs `eachTurn`
    // between them. Returns the blocks delivered.
    uint32_t StepBlocksWhileDrawing(uint32_t blocks, const std::function<void()>& eachTurn = {});

    // Destroyed first, while the error display is still captured: what the
    // form's close shows is kept.
    std::unique_ptr<TMainForm> Form;
};
