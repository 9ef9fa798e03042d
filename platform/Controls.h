// Controls with the behaviour the form's handlers rely on, on Qt widgets.
#pragma once

#include "platform/Bitmap.h"

#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRect>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QButtonGroup;
class QRadioButton;

namespace platform {

using TNotifyEvent = std::function<void(QObject* sender)>;

// A push button whose click handler can be run from code.
class TButton : public QPushButton {
public:
    TButton(const QString& caption, QWidget* parent);
    TNotifyEvent OnClick;
    // Runs the click handler now, on this thread, with this button as the
    // sender, whether or not the button or its parent is enabled; an error
    // it raises passes to the caller.
    void Click();
};

// A group box of exclusive radio items with an item index (-1: none).
class TRadioGroup : public QGroupBox {
public:
    TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent);
    int ItemIndex() const;
    void SetItemIndex(int index);
    QRadioButton* Item(int index) const { return items_.at(size_t(index)); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void PlaceItems();
    QButtonGroup* group_;
    std::vector<QRadioButton*> items_;
};

// A label whose caption may hold several lines separated by CR LF.
class TLabel : public QLabel {
public:
    explicit TLabel(QWidget* parent);
    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& caption);

private:
    std::string caption_;
};

// A drawing surface: it shows what was last copied onto it, in device pixels,
// and repaints that when exposed (black before the first copy).
class TPaintBox : public QWidget {
public:
    explicit TPaintBox(QWidget* parent);
    // The client area in device pixels: one bitmap pixel per screen pixel.
    QRect ClientRect() const;
    // Called after the client area changed size.
    std::function<void()> OnResize;
    // What the surface holds now (its "device context").
    const QImage& Surface() const { return surface_; }

    // Copies w x h pixels of `source` from (sx, sy) to (x, y), clipped.
    void CopyFrom(int x, int y, int w, int h, const TBitmap& source, int sx, int sy);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QImage surface_;
};

// Raster operation of a plain copy.
constexpr uint32_t SRCCOPY = 0x00CC0020;
// Copies a bitmap onto a paint box. Only SRCCOPY is known.
bool BitBlt(TPaintBox& dest, int x, int y, int w, int h, const TBitmap& source, int sx, int sy,
            uint32_t rop);

// Anchors: a child anchored right (or bottom) keeps the distance to its
// parent's right (bottom) edge that it has in the designed layout, where its
// geometry is the one it has now and its parent is `designedParentSize`.
enum TAnchor { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
void SetAnchors(QWidget* child, int anchors, QSize designedParentSize);

}  // namespace platform
