// The core tests' precompiled headers (precompiled_core.h) and the widgets
// the GUI tests drive most, for the test programs declared GUI.
#pragma once

#include "precompiled_core.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QTreeView>
#include <QWidget>
