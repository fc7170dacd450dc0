// The headers nearly every test program parses: the standard library's
// common parts, Qt Core and Google Test. Compiled once into a precompiled
// header that every test program without widgets reuses (kav_add_test in
// cmake/KavTargets.cmake). Only headers of the toolchain and of Qt stand
// here, never the project's own, which change too often to be worth it.
// Qt Test is left out: its headers read macros (QT_WIDGETS_LIB,
// QT_TESTCASE_BUILDDIR, ...) that differ from program to program, and a
// precompiled header made under other values is refused.
#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QVariant>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
