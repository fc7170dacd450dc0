#pragma once

// What the services' pending-edit walks and AssignConnectionTo need of the
// components that run on a session: queries, datasets, server calls and
// listeners. The dataset implements IKavPendingEdits; the database services
// (Lib/DBServices) find such components among the QObject children of a form.

#include <QList>

namespace kav {

class PgSession;

// Components that run on a session (queries, datasets, server calls, alert
// listeners). AssignConnectionTo gives them the session of a services object.
class IKavSessionComponent
{
public:
    virtual ~IKavSessionComponent() = default;
    virtual PgSession *GetSession() const = 0;
    virtual void SetSession(PgSession *session) = 0;
};

// The state of a dataset as the pending-edit walks see it.
enum class KavDataSetState { Inactive, Browse, Edit, Insert, Other };

// What the pending-edit walks (CancelPendingEdits, PostPendingEdits,
// HasPendingChanges) need of a dataset on a form. The editable dataset
// implements it; the walks find it among the QObject children of a form.
class IKavPendingEdits : public IKavSessionComponent
{
public:
    virtual KavDataSetState State() const = 0;
    // Changed since the last post (outside browse state this means unsaved).
    virtual bool Modified() const = 0;
    // Whether changes are kept in the dataset until applied.
    virtual bool CachedUpdates() const = 0;
    // Cached changes not yet applied to the database.
    virtual bool UpdatesPending() const = 0;
    // Datasets whose rows follow this one's current row (master/detail).
    virtual QList<IKavPendingEdits *> DetailDataSets() const = 0;
    virtual void Cancel() = 0;
    virtual void Post() = 0;
    // Writes the cached changes to the database in the session's open
    // transaction, without committing.
    virtual void ApplyUpdates() = 0;
};

} // namespace kav
