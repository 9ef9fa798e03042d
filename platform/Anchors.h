// Anchors for children placed by coordinates: a child anchored right (or
// bottom) keeps the distance to its parent's right (bottom) edge that it has
// in the designed layout, where its geometry is the one it has now and its
// parent is `designedParentSize`.
#pragma once

#include <QSize>

class QWidget;

namespace platform {

enum Anchor { AnchorLeft = 1, AnchorTop = 2, AnchorRight = 4, AnchorBottom = 8 };
void SetAnchors(QWidget* child, int anchors, QSize designedParentSize);

}  // namespace platform
