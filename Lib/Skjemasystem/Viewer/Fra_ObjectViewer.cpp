/*
 * Supplies the base viewer frame's shared behaviour, the helpers that turn a meta-object into a
 * class name and look classes up by name, and the defaults that viewers override. Each frame takes
 * the next number from a process-wide atomic counter when it is built, and is named from that
 * number and a class name. CreateForTable names it again once the object is complete. The browser
 * given through SetBrowser is where the frame gets its database services and its next/previous
 * navigation. The destructor releases the browser and deletes the direct children inside one
 * traced begin/end block.
 */
#include "Lib/Skjemasystem/Viewer/Fra_ObjectViewer.h"

#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/L1DebugWindow.h"
#include "Lib/Skjemasystem/Control/KAV_MetaController.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Platform/KavExceptions.h"

#include <QMetaObject>

#include <atomic>

namespace kav {

namespace {

// Numbers the viewer frames of the whole process, whatever their class.
std::atomic<int> frameCounter{0};

// "TKavObjectViewerFrame" -> "KavObjectViewerFrame": the class name without
// the type prefix, as frames of a class are named.
QString frameBaseName(const QString &ClassName)
{
    // Only a leading 'T' followed by an upper-case letter counts as the prefix. "TKavX" becomes
    // "KavX", while "Table" and "T" are returned unchanged.
    if (ClassName.size() > 1 && ClassName.at(0) == QLatin1Char('T') && ClassName.at(1).isUpper())
        return ClassName.mid(1);
    return ClassName;
}

} // namespace

QString KavObjectViewerClassName(const QMetaObject &Class)
{
    const QString name = QString::fromLatin1(Class.className());
    // className() includes the namespace, as in "kav::TKavObjectViewerFrame". Everything after the
    // last "::" is kept, and a name without a namespace is returned whole.
    const qsizetype colon = name.lastIndexOf(QLatin1String("::"));
    return colon < 0 ? name : name.mid(colon + 2);
}

const TKavObjectViewerFrameClass *
KavFindObjectViewerFrameClass(const QList<TKavObjectViewerFrameClass> &Classes,
                              const QString &ClassName)
{
    // A linear search that returns a pointer into the list. The pointer stays valid only while the
    // list is unchanged, and the first match wins when two names differ only in case.
    for (const TKavObjectViewerFrameClass &c : Classes)
        if (c.ClassName.compare(ClassName, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

// ---------------------------------------------------------------------------

TKavObjectViewerFrame::TKavObjectViewerFrame(QWidget *Owner)
    : TKavObjectViewerFrame(Owner, staticMetaObject)
{}

// The pre-increment gives the first frame number 1. Each constructor call uses up a number, so
// numbers never repeat within the process.
TKavObjectViewerFrame::TKavObjectViewerFrame(QWidget *Owner, const QMetaObject &Class)
    : QFrame(Owner), m_number(++frameCounter)
{
    // The frame's designed size; the host's layout fills its client area.
    resize(443, 270);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Class is passed in because, while a base constructor runs, metaObject() still answers the
    // base class's meta-object.
    nameAfter(Class);
}

TKavObjectViewerFrame::~TKavObjectViewerFrame()
{
    const QString text =
        QStringLiteral("TKavObjectViewerFrame.Destroy [") + m_className + QLatin1Char(']');
    DebugWindow().xBegin(text);
    // Drops the frame's share of the browser inside the traced block, before the children go.
    m_browser.reset();
    // The frame's contents go before the end of the block, not after it in
    // the widget's own destructor.
    const QList<QObject *> children = findChildren<QObject *>(Qt::FindDirectChildrenOnly);
    // Works on a snapshot of the direct children, so deleting one does not disturb the loop even
    // though each child leaves its parent as it is deleted.
    qDeleteAll(children);
    DebugWindow().xEnd(text);
}

void TKavObjectViewerFrame::nameAfter(const QMetaObject &Class)
{
    m_className = KavObjectViewerClassName(Class);
    // For example, class "TKavObjectViewerFrame" with number 3 gives the name
    // "KavObjectViewerFrame3". A later call keeps the number and changes only the prefix part.
    setObjectName(frameBaseName(m_className) + QString::number(m_number));
}

void TKavObjectViewerFrame::checkMetaController(TKAV_MetaController *MetaController)
{
    // Static, so CreateForTable can check the controller before any frame is constructed.
    KAV_ASSERT(MetaController, "TKavObjectViewerFrame.CreateForTable: no meta controller");
}

void TKavObjectViewerFrame::InitForTable(TKAV_MetaController *MetaController, int TableID)
{
    checkMetaController(MetaController);
    const IKAVMetaDataPtr model = MetaController->MetaData();
    // A missing model counts as "not found", so the assert below reports the table id in both
    // cases.
    m_table = model ? model->FindTableByID(TableID) : nullptr;
    KAV_ASSERT(
        m_table,
        QStringLiteral("TKavObjectViewerFrame.CreateForTable: no table with id %1").arg(TableID));
}

void TKavObjectViewerFrame::ShowObject(const QString &ObjectID,
                                       std::shared_ptr<IKAVObjectViewerArgument>)
{
    // The argument is ignored. Only the object id reaches the message.
    presentDialog(kavDialogRequest(TMsgDlgType::mtCustom,
                                   QStringLiteral("Skal vise objekt: ") + ObjectID +
                                       QStringLiteral(", men vieweren er ikke ferdig ennå.")));
}

void TKavObjectViewerFrame::ClearObject(bool)
{
    throw EKavViewerNotImplemented(
        QStringLiteral("ClearObject er ikke implemntert for denne fremviser"),
        QStringLiteral("TKavObjectViewerFrame.ClearObject"));
}

void TKavObjectViewerFrame::CloseQuery(bool &) {}

QWidget *TKavObjectViewerFrame::GetControl()
{
    return this;
}

std::shared_ptr<IKAVObjectViewerBrowser> TKavObjectViewerFrame::GetBrowser()
{
    return m_browser;
}

void TKavObjectViewerFrame::SetBrowser(std::shared_ptr<IKAVObjectViewerBrowser> Browser)
{
    // The move assignment releases any previous browser. A null browser is stored as well, but
    // BrowserAssigned is not called for it.
    m_browser = std::move(Browser);
    if (m_browser)
        BrowserAssigned();
}

void TKavObjectViewerFrame::BrowserAssigned() {}

bool TKavObjectViewerFrame::ShowNextObject()
{
    KAV_ASSERT(m_browser, "TKavObjectViewerFrame.ShowNextObject: no browser");
    // Passes on the browser's own answer unchanged.
    return m_browser->NextObject(false);
}

bool TKavObjectViewerFrame::ShowPreviousObject()
{
    KAV_ASSERT(m_browser, "TKavObjectViewerFrame.ShowPreviousObject: no browser");
    return m_browser->PreviousObject(false);
}

void TKavObjectViewerFrame::OnViewerBecomesVisible(bool &) {}

void TKavObjectViewerFrame::OnViewerBecomesInvisible(bool &) {}

IKavDBServicesPtr TKavObjectViewerFrame::GetBrowserDBServices()
{
    return m_browser ? m_browser->GetDBServices() : nullptr;
}

IKavDBServicesPtr TKavObjectViewerFrame::GetDBServices()
{
    // Goes through the virtual GetBrowserDBServices, so a viewer that overrides only that method
    // also changes this one.
    return GetBrowserDBServices();
}

} // namespace kav
