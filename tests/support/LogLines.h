// The operation log as the user reads it.
#pragma once

#include <string>
#include <vector>

class QListWidget;

// The log's lines from row `from` on, top to bottom.
std::vector<std::string> LogLines(const QListWidget& log, int from = 0);
