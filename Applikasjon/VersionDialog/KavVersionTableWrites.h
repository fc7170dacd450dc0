#pragma once

// The writes of the version maintenance dialog to the version and viewer
// tables, as plain statements keyed by the tables' keys. Each runs as one
// step of the session's transaction: when any statement fails, everything the
// step wrote is undone (the transaction the step opened is rolled back, or the
// open one back to where the step began) and the error is raised. None of them
// commits; the caller does.

#include <QString>
#include <QStringList>

namespace kav {

class PgSession;

// An executable's version: the package links of that version, then the
// version.
void KavDeleteApplicationVersion(PgSession &Session, const QString &AppId, qint64 Version);

// A package's version: the links naming it (as a requiring or as a required
// package, and from executable versions), then the version.
void KavDeletePackageVersion(PgSession &Session, const QString &PackageId, qint64 Version);

// A package with everything that names it, in dependency order: the tables of
// the viewers no other package holds, its viewer links, those viewers, the
// executable links and package links naming any of its versions (as
// requiring or required package), its versions, and the package row. A viewer
// another package links too stays, with its tables.
void KavDeletePackage(PgSession &Session, const QString &PackageId);

// A viewer with its tables and package links.
void KavDeleteViewer(PgSession &Session, const QString &ViewerId);

// One table of a viewer: the link of the viewer to the table.
void KavDeleteViewerTable(PgSession &Session, const QString &ViewerId, const QString &TableId);

// Records the viewers a registered package holds: the package row gets the
// registration routine "RegisterPackage" and the folder "{app}", and each
// trimmed name of the comma-separated ViewerNames becomes a viewer (priority
// 1) linked to the package. A viewer recorded already (by this package or
// another) is linked as it is. Answers the ids of the viewers linked.
QStringList KavRecordPackageViewers(PgSession &Session, const QString &PackageId,
                                    const QString &ViewerNames);

} // namespace kav
