// A panel on the simulated board, shown on the offscreen platform, with the
// error display captured.
#pragma once

#include "app/MainForm.h"
#include "blocks/BlockHandOff.h"
#include "platform/Guarded.h"
#include "platform/PooledEvent.h"
#include "veldox_sim.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QListWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class FormFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        veldox_sim::Reset();
        platform::SetErrorDisplay([this](const std::string& text) { Shown.push_back(text); });
        Form = std::make_unique<TMainForm>();
        Form->show();
        QCoreApplication::processEvents();
        veldox_sim::ClearTrace();
    }

    void TearDown() override
    {
        Form.reset();
        platform::SetErrorDisplay(nullptr);
        veldox_sim::Reset();
    }

    std::vector<std::string> Log() const
    {
        std::vector<std::string> lines;
        for (int row = 0; row < Form->LogList->count(); ++row)
            lines.push_back(Form->LogList->item(row)->text().toStdString());
        return lines;
    }

    // The calls made since the last ClearTrace, as "Name(args) = result".
    static std::vector<std::string> Calls()
    {
        std::vector<std::string> calls;
        for (const veldox_sim::TraceEntry& entry : veldox_sim::Trace())
            calls.push_back(entry.Text());
        return calls;
    }

    // Delivers the block-ready messages waiting in the queue.
    void DeliverMessages() { QCoreApplication::sendPostedEvents(Form->MainPaint, platform::PooledEvent::EventType); }

    std::unique_ptr<TMainForm> Form;
    std::vector<std::string> Shown;
};
