/*
 * Resizes child widgets along with their parent. SetAnchors records a child's present geometry in
 * an event filter that the parent owns, one per parent, created by the first call. At each resize
 * of the parent the filter works out every recorded child's rectangle anew.
 */
#include "platform/Anchors.h"

#include <QEvent>
#include <QResizeEvent>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace platform {

namespace {

// Keeps anchored children at their distances from the parent's edges.
class AnchorKeeper : public QObject {
public:
    AnchorKeeper(QWidget* parent, QSize designedSize) : QObject(parent), parentSize_(designedSize)
    {
        parent->installEventFilter(this);
    }

    void Add(QWidget* child, int anchors) { children_.push_back({child, child->geometry(), anchors}); }

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Resize) {
            const QSize size = static_cast<QResizeEvent*>(event)->size();
            // Measured from the designed size, not the previous one, so rounding or clamping never
            // accumulates: designed 400 wide and now 500, a 100-wide right-anchored child becomes
            // 200, and 100 again at 400.
            const int dw = size.width() - parentSize_.width();
            const int dh = size.height() - parentSize_.height();
            for (const Anchored& a : children_) {
                QRect r = a.designed;
                // The left edge stays put, so the child stretches instead of moving.
                if (a.anchors & AnchorRight)
                    r.setWidth(std::max(0, r.width() + dw));
                if (a.anchors & AnchorBottom)
                    r.setHeight(std::max(0, r.height() + dh));
                a.child->setGeometry(r);
            }
        }
        // False lets the parent process the event too.
        return false;
    }

private:
    struct Anchored {
        QWidget* child;
        QRect designed;
        int anchors;
    };
    QSize parentSize_;
    std::vector<Anchored> children_;
};

}  // namespace

void SetAnchors(QWidget* child, int anchors, QSize designedParentSize)
{
    QWidget* parent = child->parentWidget();
    // Found by name: without its own meta-object, a typed search would match any child.
    static const QString keeperName = QStringLiteral("_anchorKeeper");
    auto* keeper = static_cast<AnchorKeeper*>(parent->findChild<QObject*>(keeperName, Qt::FindDirectChildrenOnly));
    if (!keeper) {
        // Only the first call for a parent sets the designed size.
        keeper = new AnchorKeeper(parent, designedParentSize);
        keeper->setObjectName(keeperName);
    }
    keeper->Add(child, anchors);
}

}  // namespace platform
