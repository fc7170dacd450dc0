#include "Applikasjon/KAVF_FMainNavigator.h"

#include "Lib/Explorer/Navigator/KAV_ExplorerOutBar.h"

#include <QMenu>

#include <vector>

namespace kav {

namespace {

// The groups as groups of the explorer's navigator bar. The bar keeps the
// settings every group shares; whether a group lists its sub-directories is
// the group's own.
class TKavOutBarNavigator : public TKavMainNavigator
{
public:
    explicit TKavOutBarNavigator(QWidget *Parent) : m_bar(new TKavDirectoryDCOutBar(Parent))
    {
        m_bar->SetViewStyle(TKavViewStyle::vsSmallIcon);
        // The main window's bar is for running lists, not for moving them:
        // no drag starts from its entries (drops onto it stay).
        m_bar->SetDragEnabled(false);
        m_bar->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(m_bar, &QWidget::customContextMenuRequested, m_bar,
                         [this](const QPoint &Pos) {
                             if (!m_popupBuilder)
                                 return;
                             QMenu menu(m_bar);
                             m_popupBuilder(&menu);
                             if (!menu.isEmpty())
                                 menu.exec(m_bar->mapToGlobal(Pos));
                         });
    }

    QWidget *Widget() const override { return m_bar; }

    void AddGroup(TKavDirectoryObject *Directory, bool ShowDirectories, int Position,
                  TKavDirectoryController *Controller,
                  TKavOperationObjectEvent OnObjectOperation) override
    {
        // The bar's operations object runs a menu item only when the event is
        // assigned; every group carries out its operations through the owner.
        m_bar->SetOnObjectOperation(std::move(OnObjectOperation));
        const int at = Position < 0 || Position > m_bar->count() ? m_bar->count() : Position;
        TKavDirectoryDCOutBarVertListView *view = m_bar->AddDirectoryGroup(Directory, at);
        view->setObjectName(QStringLiteral("NavigatorGroup"));
        if (!view->GetDirectoryController() && Controller)
            view->SetDirectoryController(Controller);
        view->SetHideDirectories(!ShowDirectories);
        m_groups.insert(m_groups.begin() + at, Directory->AsInterface());
    }

    void RemoveGroup(int Index) override
    {
        if (Index < 0 || Index >= int(m_groups.size()))
            return;
        m_bar->RemoveGroup(Index);
        m_groups.erase(m_groups.begin() + Index);
    }

    int GroupCount() const override { return int(m_groups.size()); }

    TKavDirectoryObject *GroupDirectory(int Index) const override
    {
        if (Index < 0 || Index >= int(m_groups.size()))
            return nullptr;
        return dynamic_cast<TKavDirectoryObject *>(KavContentObjectOrNull(m_groups[Index]));
    }

    int ActiveGroup() const override { return m_bar->currentIndex(); }
    void SetActiveGroup(int Index) override { m_bar->setCurrentIndex(Index); }

    void SetPopupBuilder(std::function<void(QMenu *Menu)> Builder) override
    {
        m_popupBuilder = std::move(Builder);
    }

private:
    TKavDirectoryDCOutBar *m_bar;
    // The directory of each group, by handle, in the bar's order.
    std::vector<IKavDirectoryContentObjectPtr> m_groups;
    std::function<void(QMenu *)> m_popupBuilder;
};

} // namespace

std::unique_ptr<TKavMainNavigator> KavCreateMainNavigator(QWidget *Parent)
{
    return std::make_unique<TKavOutBarNavigator>(Parent);
}

} // namespace kav
