#pragma once

// The HTML viewer: a generic object viewer that shows the object of any
// table as the page its collection schema composes (TKavObjectViewHTML),
// with previous and next through the search result, a font choice and
// printing. Which tables use it is the viewer registry's choice.

#include "Lib/Skjemasystem/Viewer/Fra_ObjectViewer.h"

class QAction;
class QToolBar;

namespace kav {

class TKAV_MetaController;
class TKavObjectViewHTML;

class TKavViewHTML : public TKavObjectViewerFrame
{
    Q_OBJECT

public:
    explicit TKavViewHTML(QWidget *Owner = nullptr);

    // Shows the object; an empty id leaves the last page on screen.
    void ShowObject(const QString &ObjectID,
                    std::shared_ptr<IKAVObjectViewerArgument> Argument) override;
    // Forgets the object; the page stays and nothing is created.
    void ClearObject(bool CreateNew) override;

    QString ObjectID() const { return m_objectId; }
    TKAV_MetaController *MetaController() const { return m_metaController; }
    int TableID() const { return m_tableId; }
    TKavObjectViewHTML *HTMLView() const { return m_view; }
    QAction *ActionPrevious() const { return m_previous; }
    QAction *ActionNext() const { return m_next; }
    QAction *ActionFont() const { return m_font; }
    QAction *ActionPrint() const { return m_print; }

protected:
    void InitForTable(TKAV_MetaController *MetaController, int TableID) override;
    void BrowserAssigned() override;

private:
    void updateActions();

    TKAV_MetaController *m_metaController = nullptr;
    int m_tableId = 0;
    QString m_objectId;
    TKavObjectViewHTML *m_view;
    QToolBar *m_toolBar1;
    QToolBar *m_toolBar2;
    QAction *m_previous;
    QAction *m_next;
    QAction *m_font;
    QAction *m_print;
};

} // namespace kav
