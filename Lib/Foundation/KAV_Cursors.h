#pragma once

// Screen cursors by id: the toolkit's standard cursors (negative ids, 0 the
// default) and the program's own ones registered under fixed ids, among them
// the four drag cursors 201-204 drawn by the program itself.

#include <QCursor>
#include <QImage>
#include <QString>

class QPainter;

namespace kav {

using TCursor = qint16;

inline constexpr TCursor crDefault = 0;
inline constexpr TCursor crNone = -1;
inline constexpr TCursor crArrow = -2;
inline constexpr TCursor crCross = -3;
inline constexpr TCursor crIBeam = -4;
inline constexpr TCursor crSizeNESW = -6;
inline constexpr TCursor crSizeNS = -7;
inline constexpr TCursor crSizeNWSE = -8;
inline constexpr TCursor crSizeWE = -9;
inline constexpr TCursor crUpArrow = -10;
inline constexpr TCursor crHourGlass = -11;
inline constexpr TCursor crDrag = -12;
inline constexpr TCursor crNoDrop = -13;
inline constexpr TCursor crHSplit = -14;
inline constexpr TCursor crVSplit = -15;
inline constexpr TCursor crMultiDrag = -16;
inline constexpr TCursor crSQLWait = -17;
inline constexpr TCursor crNo = -18;
inline constexpr TCursor crAppStart = -19;
inline constexpr TCursor crHelp = -20;
inline constexpr TCursor crHandPoint = -21;

// The drag cursors of the explorer, lists and viewers.
inline constexpr TCursor crKavDragPlus = 201;      // "KAVDRAGPLUS": one object, plus sign
inline constexpr TCursor crKavDragMinus = 202;     // "KAVDRAGMINUS": one object, minus sign
inline constexpr TCursor crKavMultiDragPlus = 203; // "KAVMULTIDRAGPLUS": several objects, plus sign
inline constexpr TCursor crKavMultiDragMinus =
    204; // "KAVMULTIDRAGMINUS": several objects, minus sign

// The image of a cursor resource of the program by name (32 x 32, hot spot at
// the arrow's tip); raises EKavError for a name the program does not have.
QImage KavCursorResourceImage(const QString &name);
// The cursor resource as a cursor.
QCursor KavLoadCursorResource(const QString &name);

// Draws the pointer's arrow of the program's own cursors, its tip at (0, 0)
// of a 32 x 32 image, and leaves the painter with their black pen and white
// brush for what the cursor adds beside the arrow.
void KavDrawPointerArrow(QPainter &p);

// Registers a cursor under an id, replacing one registered before.
void KavRegisterCursor(TCursor id, const QCursor &cursor);
// Registers the four drag cursors under 201-204 (done at start-up; harmless twice).
void KavRegisterDragCursors();
// The cursor of an id: a registered one, else the standard shape, else the arrow.
QCursor KavScreenCursor(TCursor id);

} // namespace kav
