#pragma once

// Object viewers, a browser and a meta controller for the multi-object
// viewer's tests. The viewers are real viewer frames (so a viewer that does
// not offer ClearObject raises what the frame raises) that write every call
// into one shared log ("5 show 17", "2 clear", "5 closequery").

#include "Lib/Skjemasystem/Control/KAV_InterfacedMetaController.h"
#include "Lib/Skjemasystem/Control/KAV_MetaController.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Viewer/Fra_ObjectViewer.h"
#include "Platform/KavExceptions.h"

#include <QPointer>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

namespace kav::test {

// How the viewer of a table behaves.
struct FakeViewerKind
{
    bool canClear = true;     // false: the frame's ClearObject (not offered)
    bool clearAborts = false; // its save question is cancelled
    bool clearFails = false;  // clearing raises a plain error
    bool refusesClose = false;
    bool noControl = false; // GetControl gives nothing
};

class TFakeObjectViewer : public TKavObjectViewerFrame
{
    Q_OBJECT

public:
    TFakeObjectViewer(int TableId, FakeViewerKind Kind, std::shared_ptr<QStringList> Log)
        : TKavObjectViewerFrame(nullptr, staticMetaObject), m_tag(QString::number(TableId)),
          m_kind(Kind), m_log(std::move(Log))
    {}

    void ShowObject(const QString &ObjectID,
                    std::shared_ptr<IKAVObjectViewerArgument> Argument) override
    {
        *m_log << m_tag + QStringLiteral(" show ") + ObjectID;
        shownId = ObjectID;
        shownArgument = Argument;
    }
    void ClearObject(bool CreateNew) override
    {
        if (!m_kind.canClear)
            TKavObjectViewerFrame::ClearObject(CreateNew);
        if (m_kind.clearAborts)
            throw EKavAbort();
        if (m_kind.clearFails)
            throw EKavError(QStringLiteral("Kan ikke lagre"));
        *m_log << m_tag + QStringLiteral(" clear");
        shownId.clear();
    }
    QWidget *GetControl() override
    {
        return m_kind.noControl ? nullptr : TKavObjectViewerFrame::GetControl();
    }
    void CloseQuery(bool &CanClose) override
    {
        *m_log << m_tag + QStringLiteral(" closequery");
        if (m_kind.refusesClose)
            CanClose = false;
    }

    QString shownId;
    std::shared_ptr<IKAVObjectViewerArgument> shownArgument;

private:
    QString m_tag;
    FakeViewerKind m_kind;
    std::shared_ptr<QStringList> m_log;
};

// A browser that counts what it is asked.
class TFakeBrowser : public IKAVObjectViewerBrowser
{
public:
    explicit TFakeBrowser(IKavDBServicesPtr Services = nullptr) : services(std::move(Services)) {}
    bool NextObject(bool SkipSameObject) override
    {
        calls << QStringLiteral("next %1").arg(SkipSameObject);
        return answer;
    }
    bool PreviousObject(bool SkipSameObject) override
    {
        calls << QStringLiteral("previous %1").arg(SkipSameObject);
        return answer;
    }
    void BrowseObjects(const QStringList &Ids) override
    {
        calls << QStringLiteral("browse ") + Ids.join(QLatin1Char(','));
    }
    IKavDBServicesPtr GetDBServices() override { return services; }

    QStringList calls;
    bool answer = true;
    IKavDBServicesPtr services;
};

// The GUI controller's viewer factory: a viewer per table as the kinds say
// (none for a table listed in noViewer), each one kept for the test.
struct FakeViewerFactory
{
    FakeViewerFactory()
    {
        gui.OnCreateViewer = [this](TKavMetaData_Table *Table, TObjectViewerState,
                                    IKAVObjectViewer *&Viewer) {
            const int id = Table->TableID();
            requests << id;
            if (noViewer.contains(id))
                return;
            auto *viewer = new TFakeObjectViewer(id, kinds[id], log);
            made.emplace_back(viewer);
            Viewer = viewer;
        };
    }

    TKAVStandardGUIController gui;
    std::shared_ptr<QStringList> log = std::make_shared<QStringList>();
    std::map<int, FakeViewerKind> kinds;
    QList<int> noViewer;
    QList<int> requests; // table ids the factory was asked for
    std::vector<QPointer<TFakeObjectViewer>> made;
};

// The meta controller interface over that GUI controller only.
class TFakeMetaController : public IKAVMetaController
{
public:
    explicit TFakeMetaController(TKAVGUIController *Gui) : m_gui(Gui) {}
    bool GetActive() const override { return true; }
    void SetActive(bool) override {}
    TKAVGUIController *GetGUIController() const override { return m_gui; }
    void SetGUIController(TKAVGUIController *Controller) override { m_gui = Controller; }
    const QList<QImage> &GetImages() const override { return m_none; }
    const QList<QImage> &GetSmallImages() const override { return m_none; }
    const QList<QImage> &GetLargeImages() const override { return m_none; }
    void BrowseTable(const IKavBrowseTableArgumentsPtr &) override {}
    void BrowseTableByName(const QString &, const QString &) override {}
    void BrowseObject(TKavMetaData_Table *, const QString &,
                      const IKAVObjectViewerArgumentPtr &) override
    {}
    void BrowseDBList(const IKavDBListPtr &) override {}

private:
    TKAVGUIController *m_gui;
    QList<QImage> m_none;
};

// A table of a model held in memory.
struct MemoryTable
{
    int id;
    QString name = QString();
    QString schema = QStringLiteral("KAV_MUSEUM");
};

inline std::shared_ptr<TKAVMetaData> memoryModel(std::initializer_list<MemoryTable> Tables)
{
    auto model = TKAVMetaData::Create();
    for (const MemoryTable &t : Tables) {
        TKavMetaData_Table *table =
            model->AddTable(t.name.isEmpty() ? QStringLiteral("TABELL_%1").arg(t.id) : t.name);
        table->SetTableID(t.id);
        table->SetSchema(t.schema);
        table->SetFieldsLoaded(true);
    }
    return model;
}

} // namespace kav::test
