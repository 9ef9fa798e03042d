/*
 * Turns the form's log and the simulated library's trace into plain string lists, each built
 * afresh from the current contents, so a list taken earlier does not follow later calls.
 */
#include "support/LibraryCalls.h"
#include "support/LogLines.h"

#include "veldox_sim.h"

#include <QListWidget>

std::vector<std::string> LogLines(const QListWidget& log, int from)
{
    std::vector<std::string> lines;
    for (int row = from; row < log.count(); ++row)
        lines.push_back(log.item(row)->text().toStdString());
    return lines;
}

std::vector<std::string> LibraryCalls()
{
    std::vector<std::string> calls;
    for (const veldox_sim::TraceEntry& entry : veldox_sim::Trace())
        calls.push_back(entry.Text());
    return calls;
}

std::vector<std::string> LibraryFunctionsCalled()
{
    std::vector<std::string> names;
    for (const veldox_sim::TraceEntry& entry : veldox_sim::Trace())
        names.push_back(entry.function);
    return names;
}

std::vector<std::string> ArgumentOfEachCall(const std::string& function, size_t position)
{
    std::vector<std::string> arguments;
    // `at` throws std::out_of_range when a matching call has no argument at `position`; calls of
    // other functions are skipped before that.
    for (const veldox_sim::TraceEntry& entry : veldox_sim::Trace())
        if (entry.function == function)
            arguments.push_back(entry.args.at(position));
    return arguments;
}
