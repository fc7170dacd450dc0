#include "Applikasjon/KAVF_FMainNavigator.h"

#include "Lib/Explorer/Views/KAV_ExplorerViews.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>
#include <QToolBox>

#include <vector>

namespace kav {

namespace {

// The groups as pages of a tool box, each page an explorer list viewer in
// small icons over the group's directory.
class TKavToolBoxNavigator : public TKavMainNavigator
{
public:
    explicit TKavToolBoxNavigator(QWidget *Parent) : m_box(new QToolBox(Parent))
    {
        m_box->setObjectName(QStringLiteral("KavDirectoryDCOutBar"));
        m_box->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(m_box, &QWidget::customContextMenuRequested, m_box,
                         [this](const QPoint &Pos) {
                             if (!m_popupBuilder)
                                 return;
                             QMenu menu(m_box);
                             m_popupBuilder(&menu);
                             if (!menu.isEmpty())
                                 menu.exec(m_box->mapToGlobal(Pos));
                         });
    }

    QWidget *Widget() const override { return m_box; }

    void AddGroup(TKavDirectoryObject *Directory, bool ShowDirectories, int Position,
                  TKavDirectoryController *Controller,
                  TKavOperationObjectEvent OnObjectOperation) override
    {
        Q_UNUSED(ShowDirectories); // the list viewer always lists sub-directories
        auto *viewer = new TKavDirectoryContentListViewer(m_box);
        viewer->setObjectName(QStringLiteral("NavigatorGroup"));
        viewer->SetViewStyle(TKavViewStyle::vsSmallIcon);
        viewer->SetMultiSelect(false);
        viewer->SetOnObjectOperation(std::move(OnObjectOperation));
        viewer->SetDirectoryController(Controller);
        viewer->SetDirectory(Directory);
        const int at = Position < 0 || Position > m_box->count() ? m_box->count() : Position;
        m_box->insertItem(at, viewer, Directory->GetName());
        m_groups.insert(m_groups.begin() + at, {viewer, Directory->AsInterface()});
    }

    void RemoveGroup(int Index) override
    {
        if (Index < 0 || Index >= int(m_groups.size()))
            return;
        QWidget *page = m_box->widget(Index);
        m_box->removeItem(Index);
        m_groups.erase(m_groups.begin() + Index);
        delete page;
    }

    int GroupCount() const override { return int(m_groups.size()); }

    TKavDirectoryObject *GroupDirectory(int Index) const override
    {
        if (Index < 0 || Index >= int(m_groups.size()))
            return nullptr;
        return dynamic_cast<TKavDirectoryObject *>(KavContentObjectOrNull(m_groups[Index].handle));
    }

    int ActiveGroup() const override { return m_box->currentIndex(); }
    void SetActiveGroup(int Index) override { m_box->setCurrentIndex(Index); }

    void SetPopupBuilder(std::function<void(QMenu *Menu)> Builder) override
    {
        m_popupBuilder = std::move(Builder);
    }

private:
    struct Group
    {
        QPointer<TKavDirectoryContentListViewer> viewer;
        IKavDirectoryContentObjectPtr handle;
    };

    QToolBox *m_box;
    std::vector<Group> m_groups;
    std::function<void(QMenu *)> m_popupBuilder;
};

} // namespace

std::unique_ptr<TKavMainNavigator> KavCreateMainNavigator(QWidget *Parent)
{
    return std::make_unique<TKavToolBoxNavigator>(Parent);
}

} // namespace kav
