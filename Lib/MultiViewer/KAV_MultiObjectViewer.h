#pragma once

// The multi-object viewer shows objects of different tables in one area: for
// each table it creates that table's object viewer once (through the GUI
// controller of its meta controller), on a stacked panel of its own, and
// brings the right panel to the front when an object of that table is to be
// shown. The list window uses it for lists that mix tables.
//
// Every viewer gets an entry of this control as its browser: the entry
// passes browsing on to the real browser and answers the real browser's
// database services, set to the table's schema and roles.

#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/MultiViewer/KAV_StackedPanelControl.h"

#include <QPointer>
#include <QString>

#include <map>
#include <memory>

namespace kav {

class IKAVMetaController;
class IKAVMetaData;
class TKavMetaData_Table;

// One table's viewer, paired with the real browser. The multi-object viewer
// holds one per table that has a viewer.
class IKavMultiObjectViewerEntry
{
public:
    virtual ~IKavMultiObjectViewerEntry() = default;
    // Passed to the viewer (nothing when its control is gone).
    virtual void ClearObject(bool CreateNew) = 0;
    virtual void CloseQuery(bool &CanClose) = 0;
    virtual std::shared_ptr<IKAVObjectViewerBrowser> GetBrowser() const = 0;
    // Null once the viewer's control was freed.
    virtual IKAVObjectViewer *GetViewer() const = 0;
    virtual void SetViewer(IKAVObjectViewer *Viewer) = 0;
    virtual void SetBrowser(std::shared_ptr<IKAVObjectViewerBrowser> Browser) = 0;
};
using IKavMultiObjectViewerEntryPtr = std::shared_ptr<IKavMultiObjectViewerEntry>;

// The entry: the viewer's own browser.
class TKavMultiObjectViewerBrowserAndViewer
    : public IKavMultiObjectViewerEntry,
      public IKAVObjectViewerBrowser,
      public std::enable_shared_from_this<TKavMultiObjectViewerBrowserAndViewer>
{
public:
    // Table: the table the viewer shows (its schema and roles are set on the
    // browser's database services). Viewer and Browser are asserted by
    // Attach, which a new entry needs before it is used.
    explicit TKavMultiObjectViewerBrowserAndViewer(const TKavMetaData_Table *Table);
    // Stores viewer and browser, then gives the viewer this entry as its
    // browser (the entry must be held by a shared_ptr).
    void Attach(IKAVObjectViewer *Viewer, std::shared_ptr<IKAVObjectViewerBrowser> Browser);

    // IKavMultiObjectViewerEntry
    void ClearObject(bool CreateNew) override;
    void CloseQuery(bool &CanClose) override;
    std::shared_ptr<IKAVObjectViewerBrowser> GetBrowser() const override { return m_browser; }
    IKAVObjectViewer *GetViewer() const override;
    void SetViewer(IKAVObjectViewer *Viewer) override;
    // Stores the browser and takes its database services (null when it has
    // none); with services, sets their schema to the table's and enables
    // the table's roles.
    void SetBrowser(std::shared_ptr<IKAVObjectViewerBrowser> Browser) override;

    // IKAVObjectViewerBrowser: passed to the real browser.
    bool NextObject(bool SkipSameObject) override;
    bool PreviousObject(bool SkipSameObject) override;
    void BrowseObjects(const QStringList &Ids) override;
    // The services taken from the real browser.
    std::shared_ptr<IKavDBServices> GetDBServices() override { return m_dbServices; }

    // The viewer's control (null once freed).
    QWidget *Control() const { return m_control; }

private:
    const TKavMetaData_Table *m_table;
    IKAVObjectViewer *m_viewer = nullptr;
    QPointer<QWidget> m_control;
    std::shared_ptr<IKAVObjectViewerBrowser> m_browser;
    std::shared_ptr<IKavDBServices> m_dbServices;
};

// The browser of a multi-object viewer that was given none: browsing says
// "Ingen "Browser" definert" and answers false; it has no database services.
class TKavMultiObjectViewerDummyBrowser : public IKAVObjectViewerBrowser
{
public:
    bool NextObject(bool SkipSameObject) override;
    bool PreviousObject(bool SkipSameObject) override;
    void BrowseObjects(const QStringList &Ids) override;
    std::shared_ptr<IKavDBServices> GetDBServices() override { return nullptr; }
};

// The one dummy browser of the process.
std::shared_ptr<IKAVObjectViewerBrowser> KavMultiObjectViewerDummyBrowser();

class TKavMultiObjectViewer : public TKavStackedPanelControl
{
    Q_OBJECT

public:
    explicit TKavMultiObjectViewer(QWidget *Parent = nullptr);
    // Frees the viewers (DestroyViewers).
    ~TKavMultiObjectViewer() override;

    // Given to every existing entry and to every viewer made later. Null
    // stands for the dummy browser.
    void SetBrowser(std::shared_ptr<IKAVObjectViewerBrowser> Browser);
    std::shared_ptr<IKAVObjectViewerBrowser> GetBrowser() const { return m_browser; }
    // Whose GUI controller creates the viewers; needed before the first
    // object is shown.
    void SetMetaController(std::shared_ptr<IKAVMetaController> Controller);
    std::shared_ptr<IKAVMetaController> GetMetaController() const { return m_metaController; }
    // Resolves table ids; needed before ShowObject.
    void SetMetaData(std::shared_ptr<IKAVMetaData> MetaData);
    std::shared_ptr<IKAVMetaData> GetMetaData() const { return m_metaData; }

    // Shows the object in its table's viewer (made on first need) and brings
    // that viewer's panel to the front. An unknown table id does nothing.
    void ShowObject(int TableId, const QString &ObjectId,
                    std::shared_ptr<IKAVObjectViewerArgument> Argument = nullptr);
    void ShowObjectOfTable(TKavMetaData_Table *Table, const QString &ObjectId,
                           std::shared_ptr<IKAVObjectViewerArgument> Argument = nullptr);
    // Asks every viewer (CloseQuery); false when one refuses.
    bool CloseQuery();
    // Frees every viewer and its panel.
    void DestroyViewers();

    // The entry of a table's viewer; null when the table has none.
    IKavMultiObjectViewerEntryPtr Entry(int TableId) const;
    // The entry whose panel is in front; null when none is.
    IKavMultiObjectViewerEntryPtr ActiveEntry() const;
    // The viewer shown in front; null when none is.
    IKAVObjectViewer *ActiveViewer() const;
    int EntryCount() const { return int(m_entries.size()); }

private:
    struct Slot
    {
        std::shared_ptr<TKavMultiObjectViewerBrowserAndViewer> Entry;
        QPointer<TKavStackedPanel> Panel;
        // The viewer's control as it was when the slot was made: a freed
        // control is recognised by its address.
        const QObject *Control = nullptr;
        QMetaObject::Connection Watch;
    };
    // Clears the object of the viewer in front before another object is
    // shown; a viewer that cannot clear has nothing to clear.
    void clearShownViewer();
    void controlDestroyed(QObject *Control);

    std::shared_ptr<IKAVObjectViewerBrowser> m_browser;
    std::shared_ptr<IKAVMetaController> m_metaController;
    std::shared_ptr<IKAVMetaData> m_metaData;
    std::map<int, Slot> m_entries;
    bool m_destroying = false;
};

} // namespace kav
