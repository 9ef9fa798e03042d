/*
 * Gives Qt widgets the item index, drawing and anchor behaviour that form code expects. A paint
 * box keeps its own image in device pixels: CopyFrom, called directly or through BitBlt, writes
 * clipped pixels into it and schedules a repaint, and the paint event only shows that image. A
 * resize replaces the image before the resize callback runs, so the callback can draw at the new
 * size. Anchoring puts one event filter on a parent, so a child needs its parent and its designed
 * geometry before it is registered.
 */
#include "platform/Controls.h"

#include <QApplication>
#include <QButtonGroup>
#include <QProxyStyle>
#include <QEvent>
#include <QPainter>
#include <QRadioButton>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOptionGroupBox>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/Application.h"

namespace platform {

// ---- TButton -------------------------------------------------------------------

TButton::TButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent)
{
    setAutoDefault(false);
    // Click adds no guard of its own, so a direct call lets the handler's exception reach the
    // caller.
    connect(this, &QPushButton::clicked, this, [this] { Guarded([this] { Click(); }); });
}

void TButton::Click()
{
    if (OnClick)
        OnClick(this);
}

// ---- TRadioGroup ---------------------------------------------------------------

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent), group_(new QButtonGroup(this))
{
    // The items' captions were laid out with little room beside the indicator.
    static QProxyStyle* compactStyle = [] {
        struct CompactStyle : QProxyStyle {
            int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
            {
                if (metric == PM_RadioButtonLabelSpacing)
                    return 3;
                return QProxyStyle::pixelMetric(metric, option, widget);
            }
        };
        auto* style = new CompactStyle;
        // QWidget::setStyle takes no ownership, so the one style shared by all groups belongs to
        // the application object.
        style->setParent(qApp);
        return style;
    }();
    for (int i = 0; i < items.size(); ++i) {
        auto* item = new QRadioButton(items[i], this);
        item->setStyle(compactStyle);
        // The button id equals the position in items_, which is why ItemIndex can return checkedId
        // unchanged, with -1 when nothing is checked.
        group_->addButton(item, i);
        items_.push_back(item);
    }
    PlaceItems();
}

int TRadioGroup::ItemIndex() const { return group_->checkedId(); }

void TRadioGroup::SetItemIndex(int index)
{
    // An index outside the list clears the selection: with three items, both -1 and 3 take the
    // path below.
    if (index >= 0 && index < int(items_.size())) {
        items_[size_t(index)]->setChecked(true);
        return;
    }
    // An exclusive group only lets go of its checked item while not exclusive.
    group_->setExclusive(false);
    for (QRadioButton* item : items_)
        item->setChecked(false);
    group_->setExclusive(true);
}

void TRadioGroup::resizeEvent(QResizeEvent* event)
{
    QGroupBox::resizeEvent(event);
    PlaceItems();
}

void TRadioGroup::PlaceItems()
{
    // Items share the space below the caption evenly, one row each.
    if (items_.empty())
        return;
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    const QRect contents = style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxContents, this);
    // Integer division leaves spare pixels at the bottom: a contents height of 100 with three
    // items gives 98 / 3 = 32 per row. The floor of 1 keeps rows from vanishing in a very small
    // box.
    const int rowHeight = std::max(1, (contents.height() - 2) / int(items_.size()));
    for (size_t i = 0; i < items_.size(); ++i)
        items_[i]->setGeometry(contents.left() + 2, contents.top() + 1 + int(i) * rowHeight,
                               width() - contents.left() - 3, rowHeight);
}

// ---- TLabel --------------------------------------------------------------------

TLabel::TLabel(QWidget* parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }

void TLabel::SetCaption(const std::string& caption)
{
    // Caption() returns the text with its CRs, while the label shows only the LF as the line
    // break.
    caption_ = caption;
    QString shown = QString::fromStdString(caption);
    shown.remove(QLatin1Char('\r'));
    setText(shown);
}

// ---- TPaintBox -----------------------------------------------------------------

TPaintBox::TPaintBox(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QRect TPaintBox::ClientRect() const
{
    const qreal ratio = devicePixelRatioF();
    return QRect(0, 0, int(std::lround(width() * ratio)), int(std::lround(height() * ratio)));
}

void TPaintBox::CopyFrom(int x, int y, int w, int h, const TBitmap& source, int sx, int sy)
{
    const QImage& image = source.Image();
    // Clip to the source and to the surface.
    if (sx < 0) { x -= sx; w += sx; sx = 0; }
    if (sy < 0) { y -= sy; h += sy; sy = 0; }
    // Moving one start to zero moves the other by the same amount: x = -5, w = 20, sx = 0 becomes
    // x = 0, w = 15, sx = 5.
    if (x < 0) { sx -= x; w += x; x = 0; }
    if (y < 0) { sy -= y; h += y; y = 0; }
    w = std::min({w, image.width() - sx, surface_.width() - x});
    h = std::min({h, image.height() - sy, surface_.height() - y});
    // Clipping can leave zero or negative sizes, as it does for a null surface.
    if (w <= 0 || h <= 0)
        return;
    // Row addresses once: scanLine() on the surface checks for sharing on
    // every call. Whole rows of equal stride are one block of memory.
    const qsizetype sourceStride = image.bytesPerLine();
    const qsizetype destStride = surface_.bytesPerLine();
    const uchar* from = image.constBits() + sy * sourceStride + qsizetype(sx) * 4;
    // bits() detaches the surface first if a copy taken through Surface() still shares its pixels,
    // so that copy keeps the old picture.
    uchar* to = surface_.bits() + y * destStride + qsizetype(x) * 4;
    const size_t rowBytes = size_t(w) * 4;
    if (sourceStride == destStride && qsizetype(rowBytes) == sourceStride) {
        std::memcpy(to, from, rowBytes * size_t(h));
    } else {
        for (int row = 0; row < h; ++row, from += sourceStride, to += destStride)
            std::memcpy(to, from, rowBytes);
    }
    const qreal ratio = devicePixelRatioF();
    // update() takes logical pixels and toAlignedRect() rounds outward: at a ratio of 1.5, device
    // pixel 1 covers 0.67 to 1.33, so logical pixels 0 and 1 are both repainted.
    update(QRectF(x / ratio, y / ratio, w / ratio, h / ratio).toAlignedRect());
}

void TPaintBox::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(event->rect(), surface_, QRectF(event->rect().topLeft() * surface_.devicePixelRatio(),
                                                      event->rect().size() * surface_.devicePixelRatio()));
}

void TPaintBox::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const QRect client = ClientRect();
    if (client.size() != surface_.size()) {
        QImage surface(client.size(), QImage::Format_RGB32);
        surface.fill(Qt::black);
        // A null surface (no memory for this size) shows nothing until a
        // size that fits.
        if (!surface_.isNull() && !surface.isNull()) {
            const int rows = std::min(surface.height(), surface_.height());
            const size_t rowBytes = size_t(std::min(surface.width(), surface_.width())) * 4;
            for (int row = 0; row < rows; ++row)
                std::memcpy(surface.scanLine(row), surface_.constScanLine(row), rowBytes);
        }
        surface_ = std::move(surface);
    }
    // Set outside the size check, because the ratio can change while the device-pixel size stays
    // equal, and a new QImage starts at 1.
    surface_.setDevicePixelRatio(devicePixelRatioF());
    if (OnResize)
        OnResize();
}

bool BitBlt(TPaintBox& dest, int x, int y, int w, int h, const TBitmap& source, int sx, int sy, uint32_t rop)
{
    if (rop != SRCCOPY)
        return false;
    dest.CopyFrom(x, y, w, h, source, sx, sy);
    return true;
}

// ---- Anchors -------------------------------------------------------------------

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
            const int dw = size.width() - parentSize_.width();
            const int dh = size.height() - parentSize_.height();
            for (const Anchored& a : children_) {
                // Starting from the designed rectangle, not the current one, makes shrinking
                // reversible: a 100 wide child of a 400 wide parent, anchored right, is 0 wide at
                // 250 and 100 again at 400.
                QRect r = a.designed;
                // The left and top edges stay put, so akRight and akBottom stretch the child
                // instead of moving it.
                if (a.anchors & akRight)
                    r.setWidth(std::max(0, r.width() + dw));
                if (a.anchors & akBottom)
                    r.setHeight(std::max(0, r.height() + dh));
                a.child->setGeometry(r);
            }
        }
        // Returning false lets the parent still handle its own resize.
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
        // Only the first call for a parent sets the designed size; later calls join the same
        // keeper, which is deleted with the parent.
        keeper = new AnchorKeeper(parent, designedParentSize);
        keeper->setObjectName(keeperName);
    }
    keeper->Add(child, anchors);
}

}  // namespace platform
