/*
 * Builds a controller fixture for the given database and user, swaps its GUI browser for one that
 * only records the id lists it is asked to show, and activates the controller. The accessors pass
 * straight through to the inner fixture; browsedTables maps the recorded browse requests to their
 * tables in order, and browsedObjects returns the recorded id lists.
 */
#include "tests/Lib/Explorer/DB/DBExplorerFixture.h"

#include "tests/Lib/Skjemasystem/Control/CtrlTestSupport.h"

namespace kav::test {

namespace {

// Both navigation calls return false and there are no services; the only effect is recording each
// BrowseObjects list into a list owned by Impl.
class KeepingBrowser : public IKAVObjectViewerBrowser
{
public:
    explicit KeepingBrowser(QList<QStringList> &shown) : m_shown(shown) {}
    bool NextObject(bool) override { return false; }
    bool PreviousObject(bool) override { return false; }
    void BrowseObjects(const QStringList &ids) override { m_shown.append(ids); }
    std::shared_ptr<IKavDBServices> GetDBServices() override { return nullptr; }

private:
    QList<QStringList> &m_shown;
};

} // namespace

struct DBExplorerFixture::Impl
{
    // shown is declared before f, so it is built before f and destroyed after it, which keeps the
    // browser's reference to it valid for as long as f exists.
    Impl(const TestDatabase &db, const QString &user) : f(db, -1, false, user)
    {
        f.gui.browser = std::make_shared<KeepingBrowser>(shown);
        f.controller->SetActive(true);
    }
    QList<QStringList> shown;
    ControllerFixture f;
};

DBExplorerFixture::DBExplorerFixture(const TestDatabase &db, const QString &user)
    : d(std::make_unique<Impl>(db, user))
{}

DBExplorerFixture::~DBExplorerFixture() = default;

TKAV_DOAMetaController *DBExplorerFixture::controller() const
{
    return d->f.controller.get();
}

PgSession *DBExplorerFixture::session() const
{
    return d->f.session.get();
}

IKavDBServicesPtr DBExplorerFixture::services() const
{
    return d->f.controller->GetDBServices();
}

IKAVMetaData &DBExplorerFixture::model() const
{
    return d->f.model();
}

TKavMetaData_Table *DBExplorerFixture::table(int id) const
{
    return d->f.table(id);
}

QList<TKavMetaData_Table *> DBExplorerFixture::browsedTables() const
{
    QList<TKavMetaData_Table *> tables;
    for (const auto &request : d->f.gui.requests)
        tables.append(request->GetTable());
    return tables;
}

QList<QStringList> DBExplorerFixture::browsedObjects() const
{
    return d->shown;
}

} // namespace kav::test
