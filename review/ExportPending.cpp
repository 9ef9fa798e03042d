// "Export..." in a build without the export of a stretch: it says so and
// writes nothing.
#include "review/ExportFromWindow.h"

#include <QMessageBox>

namespace review {

bool ExportFromWindow(QWidget* parent, const std::vector<std::string>&, double fromSeconds, double toSeconds,
                      const std::array<bool, 16>&)
{
    QMessageBox::information(parent, "Export",
                             QString("Export of %1 s to %2 s is not available in this build: no file was written.")
                                 .arg(fromSeconds, 0, 'f', 6)
                                 .arg(toSeconds, 0, 'f', 6));
    return false;
}

}  // namespace review
