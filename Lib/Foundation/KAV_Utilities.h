#pragma once

// Drag detection and bitmaps from hexadecimal text.

#include <QPoint>
#include <QString>

class QImage;
class QWidget;

namespace kav {

// Called when a mouse button went down at `point` (the window's coordinates):
// holds the mouse and waits for it. True at the first move outside the drag
// rectangle (the point widened by the start-drag distance each way); false
// when a button is released (the release is delivered), the grab is lost,
// the window goes away or the program quits.
bool DragDetectPlus(QWidget *window, QPoint point);

// Loads a bitmap file written as hexadecimal digits, two per byte, no
// separators; a last odd digit is ignored. A pair that is not hexadecimal
// raises EKavError, so does data that is no bitmap. The image must be given.
void LoadBitmapFromHexText(const QString &hexText, QImage *bitmap);

} // namespace kav
