#pragma once

// The base frame of every object viewer: a specialised screen that shows one
// object of a meta table. Hosts (the search window, list windows, the
// explorer) reach a viewer only through IKAVObjectViewer, dock its control,
// give it a browser and drive it; the frame supplies what all viewers share:
// the browser plumbing, the database services of the browser, and safe
// defaults for what a viewer overrides.
//
// A viewer is a widget owned by its Qt parent; interface pointers to it never
// delete it. Viewer classes are made through CreateForTable (owner, meta
// controller, table id); the viewer modules hand them out by class name
// through TKavObjectViewerFrameClass.

#include "Lib/DBServices/KAV_DBServices.h"
#include "Lib/Foundation/KAV_Basis.h"
#include "Platform/KavExceptions.h"

#include <QFrame>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <type_traits>

namespace kav {

class TKAV_MetaController;
class TKavMetaData_Table;

// What a viewer raises for an operation it does not offer (the frame's
// ClearObject). Hosts tell it from other failures: a viewer that cannot clear
// its object has nothing to clear.
class EKavViewerNotImplemented : public EKavError
{
public:
    using EKavError::EKavError;
};

class TKavObjectViewerFrame : public QFrame,
                              public IKAVObjectViewer,
                              public IKAVObjectViewerVisibilityNotification
{
    Q_OBJECT

public:
    // The frame on its own (descendants use the protected constructor). The
    // frame is named after its class followed by the next number of the
    // counter that all viewer classes share: KavObjectViewerFrame1, ...
    explicit TKavObjectViewerFrame(QWidget *Owner = nullptr);
    // Traces its destruction as a begin/end block named after the class.
    ~TKavObjectViewerFrame() override;

    // The construction every viewer class goes through: asserts the meta
    // controller, constructs T with the owner, then runs InitForTable, which
    // finds the table in the controller's model (asserted found). A failed
    // initialisation deletes the half-made frame and passes the error on.
    template<class T>
    static T *CreateForTable(QWidget *Owner, TKAV_MetaController *MetaController, int TableID);

    // The meta table the viewer was made for (not owned); null for a frame
    // not made through CreateForTable.
    TKavMetaData_Table *Table() const { return m_table; }
    // The class name the frame was named after ("TKavObjectViewerFrame").
    QString ClassName() const { return m_className; }

    // --- IKAVObjectViewer -----------------------------------------------
    // Tells the user the viewer is not finished.
    void ShowObject(const QString &ObjectID,
                    std::shared_ptr<IKAVObjectViewerArgument> Argument) override;
    // Raises EKavViewerNotImplemented "ClearObject er ikke implemntert for
    // denne fremviser".
    void ClearObject(bool CreateNew) override;
    // Leaves the answer alone: the close is allowed.
    void CloseQuery(bool &CanClose) override;
    // The frame itself.
    QWidget *GetControl() override;
    std::shared_ptr<IKAVObjectViewerBrowser> GetBrowser() override;
    // Keeps the browser (dropping the old one) and, when it is not null,
    // calls BrowserAssigned.
    void SetBrowser(std::shared_ptr<IKAVObjectViewerBrowser> Browser) override;
    // Assert a browser, then ask it for the next or previous row even when
    // that row holds the same object.
    bool ShowNextObject() final;
    bool ShowPreviousObject() final;

    // --- IKAVObjectViewerVisibilityNotification ---------------------------
    // Both leave Allow as it comes.
    void OnViewerBecomesVisible(bool &Allow) override;
    void OnViewerBecomesInvisible(bool &Allow) override;

    // The browser's database services; null without a browser.
    virtual IKavDBServicesPtr GetBrowserDBServices();
    // The services the viewer's datasets use: those of the browser. A viewer
    // with a session of its own overrides it.
    virtual IKavDBServicesPtr GetDBServices();

protected:
    // For descendants: pass the class's own staticMetaObject, so that the
    // frame is named after it from the start.
    TKavObjectViewerFrame(QWidget *Owner, const QMetaObject &Class);

    // Called after a browser was set. Nothing here; viewers bind their
    // datasets to GetDBServices() and set up their controls.
    virtual void BrowserAssigned();

    // The second half of CreateForTable. The base finds the table and keeps
    // it; descendants override it and call the base first.
    virtual void InitForTable(TKAV_MetaController *MetaController, int TableID);

private:
    // Names the frame after Class, keeping its number.
    void nameAfter(const QMetaObject &Class);
    static void checkMetaController(TKAV_MetaController *MetaController);

    int m_number = 0;
    QString m_className;
    std::shared_ptr<IKAVObjectViewerBrowser> m_browser;
    TKavMetaData_Table *m_table = nullptr;
};

template<class T>
T *TKavObjectViewerFrame::CreateForTable(QWidget *Owner, TKAV_MetaController *MetaController,
                                         int TableID)
{
    static_assert(std::is_base_of_v<TKavObjectViewerFrame, T>,
                  "CreateForTable makes viewer frames only");
    checkMetaController(MetaController);
    T *frame = new T(Owner);
    // Now that the object is complete its meta-object is that of T.
    static_cast<TKavObjectViewerFrame *>(frame)->nameAfter(*frame->metaObject());
    try {
        static_cast<TKavObjectViewerFrame *>(frame)->InitForTable(MetaController, TableID);
    } catch (...) {
        delete frame;
        throw;
    }
    return frame;
}

// A viewer class as the viewer modules offer it: its name and how to make
// one (owner, meta controller, table id).
struct TKavObjectViewerFrameClass
{
    QString ClassName;
    std::function<TKavObjectViewerFrame *(QWidget *Owner, TKAV_MetaController *MetaController,
                                          int TableID)>
        Create;
};

// The class name of a meta-object without its namespace ("TKavObjectViewerFrame").
QString KavObjectViewerClassName(const QMetaObject &Class);

template<class T>
TKavObjectViewerFrameClass KavObjectViewerFrameClass()
{
    return {KavObjectViewerClassName(T::staticMetaObject),
            [](QWidget *Owner, TKAV_MetaController *MetaController, int TableID) {
                return static_cast<TKavObjectViewerFrame *>(
                    TKavObjectViewerFrame::CreateForTable<T>(Owner, MetaController, TableID));
            }};
}

// The class of that name in the list (names compare without regard to case);
// null when it is not there.
const TKavObjectViewerFrameClass *
KavFindObjectViewerFrameClass(const QList<TKavObjectViewerFrameClass> &Classes,
                              const QString &ClassName);

} // namespace kav
